// Writes docs/members.md, the members each kind of object reads, from
// src/core/member_tables.h:
//   members_page                 print the page
//   members_page --write FILE    write it to FILE
//   members_page --check FILE    exit 1 unless FILE holds it
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/member_tables.h"

namespace {

using namespace vorn;

// Renders the member tables as one Markdown page and prints, writes or compares it. page() puts
// the grouped tables first, then the query request and its ops, and last the nested objects that
// collect_held gathered along the way, which is where "(below)" in a table points. main() builds
// the text before looking at its arguments, and the check compares it with the file byte for byte.
std::string code_list(json::MemberNames names) {
  std::string s;
  for (std::string_view n : names) s.append(s.empty() ? "" : ", ").append("`").append(n).append("`");
  return s;
}

// A query object's members, each with its form.
void form_table(std::ostringstream& out, members::Members m) {
  out << "| Member | Form |\n|---|---|\n";
  for (const members::Member& k : m)
    out << "| `" << k.name << "` | " << members::form_text(k.form) << (k.held.empty() ? "" : " (below)") << " |\n";
  out << "\n";
}

// The objects the query's members hold, each once, with every place that
// holds it, in the order first met.
struct Held {
  members::Members members;
  std::vector<std::string> places;
};

// Walks depth first, naming each holder by its path: a list member steps in an op called joins
// becomes "joins' steps[i]", and a member by inside it "joins' steps[i]'s by". Tables must not
// contain themselves, or the recursion would not end.
void collect_held(std::vector<Held>& held, const std::string& owner, members::Members m) {
  for (const members::Member& k : m) {
    if (k.held.empty()) continue;
    std::string place(k.name);
    if (!owner.empty()) place = owner + (owner.ends_with('s') ? "' " : "'s ") + place;
    if (k.form == members::Form::objects) place += "[i]";
    // Tables are matched by address, not content, so two equal arrays stored apart get separate
    // sections.
    bool seen = false;
    for (Held& h : held)
      if (h.members.data() == k.held.data()) {
        h.places.push_back(place);
        seen = true;
      }
    if (!seen) held.push_back({k.held, {place}});
    // Runs even for an object already seen, since its nested objects are now reachable by another
    // path that must be listed too.
    collect_held(held, place, k.held);
  }
}

// What each group of tables is.
constexpr std::pair<std::string_view, std::string_view> kGroupNotes[] = {
    {"Request kinds", "The worker's own kinds, by `type` (query_execute's members are below)."},
    {"Engines",
     "A request the engine router runs may hold the router's members, whichever the\n"
     "engine; the compare and profiling engines read their own beside them."},
    {"Profiling engines", "Each engine's own members, beside the router's."},
};

std::string page() {
  std::ostringstream out;
  out << "# Members\n\n"
         "The members each request reads, and each object inside it. A member\n"
         "outside its list is refused as `invalid_arguments`, naming the member,\n"
         "where it is and the members listed here (with the nearest when one is\n"
         "within two edits), so that a misspelt name never runs as if it had been\n"
         "left out. The lists are in the order a refusal names them.\n\n"
         "Written from the tables the checks read (src/core/member_tables.h) by\n"
         "`scripts/gen-members.sh <build dir>`; the `members_page_up_to_date`\n"
         "test fails when this page and the tables differ.\n";
  std::string_view group;
  for (const members::Table& t : members::all_tables()) {
    // A heading appears when the group changes, so the tables of one group must stand together or
    // it gets a second heading. A group missing from kGroupNotes has no note.
    if (t.group != group) {
      group = t.group;
      out << "\n## " << group << "\n\n";
      for (const auto& note : kGroupNotes)
        if (note.first == group) out << note.second << "\n\n";
      out << "| Object | Members |\n|---|---|\n";
    }
    out << "| " << t.object << " | " << code_list(t.names) << " |\n";
  }

  out << "\n## query_execute\n\n"
         "Each member with the form its value takes; a member that is null is as\n"
         "if it were absent.\n\n### The request\n\n";
  form_table(out, members::kQueryRequest);
  std::vector<Held> held;
  collect_held(held, "", members::kQueryRequest);
  out << "### Ops\n\nThe members of each of the request's `ops`, by its `op`.\n\n";
  for (const members::OpKind& kind : members::kOpKinds) {
    out << "#### " << kind.name << "\n\n";
    form_table(out, kind.members);
    collect_held(held, std::string(kind.name), kind.members);
  }
  out << "### The objects they hold\n\n";
  for (const Held& h : held) {
    std::string title;
    for (const std::string& p : h.places) title.append(title.empty() ? "" : " and ").append(p);
    out << "#### " << title << "\n\n";
    form_table(out, h.members);
  }
  std::string s = out.str();
  // The text ends in two newlines at this point, whether or not held had entries.
  s.pop_back();  // one newline at the end
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = page();
  if (argc == 1) {
    std::cout << text;
    return 0;
  }
  const std::string mode = argv[1];
  if (argc != 3 || (mode != "--write" && mode != "--check")) {
    std::cerr << "usage: members_page [--write FILE | --check FILE]\n";
    return 2;
  }
  if (mode == "--write") {
    // Binary mode here and in the check keeps newlines untranslated, so the comparison sees the
    // exact bytes.
    std::ofstream(argv[2], std::ios::binary) << text;
    return 0;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream have;
  have << in.rdbuf();
  if (have.str() == text) return 0;
  // The first line that differs, to say where.
  std::istringstream a(have.str()), b(text);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la)), more_b = static_cast<bool>(std::getline(b, lb));
    // Also reached when only the final newline differs, which getline hides; then just the hint
    // below is printed.
    if (!more_a && !more_b) break;
    // The flags matter as well as the text: an extra blank line at the end of the file leaves la
    // and lb both empty, and only more_a != more_b tells them apart.
    if (la != lb || more_a != more_b) {
      std::cerr << argv[2] << ":" << line << ": differs from the member tables\n  page:   " << (more_a ? la : "(end)")
                << "\n  tables: " << (more_b ? lb : "(end)") << "\n";
      break;
    }
  }
  std::cerr << "regenerate it: scripts/gen-members.sh <build dir>\n";
  return 1;
}
