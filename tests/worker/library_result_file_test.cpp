// A library call's result written as a file of the shared folder: the result
// kinds that are (lists of numbers and rectangular matrices from 65,536
// values on), the reply naming the file, and every other result answered
// as the same call without files answers it, leaving no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/call_args.h"
#include "core/uncleared.h"
#include "worker/shared_tables.h"

namespace vorn::testing {
namespace {

using namespace std::literals;

std::vector<double> floats(int64_t n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) / 7 - 1000;
  if (!x.empty()) x[0] = -0.0;
  return x;
}
uncleared::Vector<double> uncleared_floats(int64_t n) {
  const std::vector<double> x = floats(n);
  return uncleared::Vector<double>(x.begin(), x.end());
}
// Past 2^53 and at both ends: exact only if never held as a double.
std::vector<int64_t> ints(int64_t n) {
  std::vector<int64_t> x(static_cast<std::size_t>(n));
  // Even indexes give odd values past 2^53, which a double cannot hold: x[0] is 2^53 + 1 and would
  // come back as 2^53.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = (int64_t{1} << 53) + static_cast<int64_t>(i) * 3 + 1;
  // These two writes are unchecked, so n must be at least 3.
  x[1] = INT64_MIN;
  x[2] = INT64_MAX;
  return x;
}
// The pattern repeats every 3 values, out of step with the 8 bits of a byte, so a slip in
// unpacking a packed vector<bool> shows up.
std::vector<bool> bools(int64_t n) {
  std::vector<bool> x(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 3 == 1;
  return x;
}
std::vector<std::vector<double>> float_rows(int64_t rows, int64_t cols) {
  std::vector<std::vector<double>> m(static_cast<std::size_t>(rows));
  for (std::size_t r = 0; r < m.size(); ++r) {
    m[r].resize(static_cast<std::size_t>(cols));
    // The numerator is the cell's row-major position, so a swapped or repeated row changes the
    // bytes. With 300 by 301, row 1 starts at 301 / 7 - 0.5.
    for (std::size_t c = 0; c < m[r].size(); ++c) m[r][c] = static_cast<double>(r * m[r].size() + c) / 7 - 0.5;
  }
  return m;
}
std::vector<std::vector<int64_t>> int_rows(int64_t rows, int64_t cols) {
  std::vector<std::vector<int64_t>> m(static_cast<std::size_t>(rows));
  for (std::size_t r = 0; r < m.size(); ++r) {
    m[r].resize(static_cast<std::size_t>(cols));
    // Values stay distinct while cols is below 1000003. The first cell is -5, so a negative number
    // is covered too.
    for (std::size_t c = 0; c < m[r].size(); ++c) m[r][c] = static_cast<int64_t>(r * 1000003 + c) - 5;
  }
  return m;
}
// Rows of cols and cols + 1 values.
std::vector<std::vector<double>> ragged_rows(int64_t rows, int64_t cols) {
  std::vector<std::vector<double>> m = float_rows(rows, cols);
  // Needs at least one row. For 300 by 300 this makes 90,001 values, well past the size limit,
  // which leaves the uneven shape as the reason for a text answer.
  m.back().push_back(1.0);
  return m;
}
std::vector<double> last_nan(int64_t n) {
  std::vector<double> x = floats(n);
  // The NaN comes last, so a check that stops early would miss it. n must be at least 1.
  x.back() = std::nan("");
  return x;
}
std::vector<std::string> texts(int64_t n) { return std::vector<std::string>(static_cast<std::size_t>(n), "a"); }
std::vector<uint8_t> octets(int64_t n) { return std::vector<uint8_t>(static_cast<std::size_t>(n), 7); }
double scalar(int64_t n) { return static_cast<double>(n); }
// Changed in place and answered: the changed argument stays in the reply.
std::vector<double> doubled(std::vector<double>& x) {
  // The doubling happens before the copy is returned, so the result and the changed argument hold
  // the same numbers.
  for (double& v : x) v *= 2;
  return x;
}

const lib::Module& module() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // names registered here are the ones the test cases pass to call().
  static const lib::Module m{"result_files", {
      lib::fn("floats", &floats), lib::fn("uncleared_floats", &uncleared_floats), lib::fn("ints", &ints),
      lib::fn("bools", &bools), lib::fn("float_rows", &float_rows), lib::fn("int_rows", &int_rows),
      lib::fn("ragged_rows", &ragged_rows), lib::fn("last_nan", &last_nan), lib::fn("texts", &texts),
      lib::fn("octets", &octets), lib::fn("scalar", &scalar), lib::fn("doubled", &doubled)}};
  return m;
}

template <typename T>
std::string bytes_of(const T* p, std::size_t n) {
  // n counts elements, not bytes. The bytes are in the machine's own order, which agrees with the
  // '<' in the expected dtypes on a little-endian machine.
  return std::string(reinterpret_cast<const char*>(p), n * sizeof(T));
}

// numpy.save's file for these shapes: the dict text, spaces to byte 127, '\n', the data.
std::string npy_file(std::string_view descr, std::string_view shape, const std::string& data) {
  // The s suffix keeps the zero bytes inside the literal, where a plain C string would end at the
  // first one. After the magic and version comes the header length, 0x76 = 118, low byte first: 10
  // bytes before the dict plus 118 make 128, where the data starts.
  std::string head = "\x93NUMPY\x01\x00\x76\x00{'descr': '"s + std::string(descr) +
                     "', 'fortran_order': False, 'shape': " + std::string(shape) + ", }";
  // For '<f8' and (65536,) the head is 71 bytes long, so 56 spaces are added. The subtraction is
  // unsigned: a head longer than 127 bytes would wrap to a huge count.
  head.append(127 - head.size(), ' ');
  return head + "\n" + data;
}

// One temporary folder serves the whole suite and is opened as the shared folder before the first
// test. Each test leaves it empty, because a name already present is refused and the tests reuse
// the prefix "p".
class LibraryResultFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vorn-result-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(worker::open_shared_folder(dir_.c_str()), "");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  void TearDown() override {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
  }

  // The reply of function(args), with result_files prefix when given.
  static std::string call(const std::string& function, std::vector<std::string_view> args, const char* prefix) {
    // The arguments are views, so the caller's text must outlive the call. With a null prefix
    // c.files is left unset, which gives the plain text reply the other tests compare against.
    lib::Call c;
    c.module = "result_files";
    c.function = function;
    c.args = std::move(args);
    if (prefix == nullptr) return lib::dispatch(module(), c);
    worker::CallResultFile files(prefix);
    // The call holds just a pointer, so files has to stay alive until dispatch returns.
    c.files = &files;
    return lib::dispatch(module(), c);
  }
  static std::vector<std::string> listed() {
    std::vector<std::string> names;
    // Directory order is unspecified; the callers expect one name at most, so no sorting is
    // needed.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }
  static std::string contents(const std::string& name) {
    // A file that cannot be opened reads as an empty string, which then fails the caller's
    // comparison.
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::string dir_;
};
std::string LibraryResultFile::dir_;

TEST_F(LibraryResultFile, WritesListsAndMatricesOfNumbers) {
  const std::vector<double> f = floats(65536);
  const std::vector<int64_t> i = ints(70000);
  const std::vector<bool> b = bools(70001);
  std::string b_bytes;
  // vector<bool> has no array of bytes to copy from, so the expected data is spelled out as one
  // byte per value.
  for (bool v : b) b_bytes.push_back(v ? '\x01' : '\x00');
  const std::vector<double> uf = floats(70000);
  auto rows_bytes = [](const auto& m) {
    std::string out;
    // Rows are joined end to end with nothing between them, the layout that 'fortran_order': False
    // declares.
    for (const auto& row : m) out += bytes_of(row.data(), row.size());
    return out;
  };
  struct Case {
    std::string function;
    std::vector<std::string_view> args;
    std::string reply, file;
  } cases[] = {
      {"floats", {"65536"}, R"({"result_file":{"file":"p0.npy","dtype":"<f8","shape":[65536]}})",
       npy_file("<f8", "(65536,)", bytes_of(f.data(), f.size()))},
      {"uncleared_floats", {"70000"}, R"({"result_file":{"file":"p0.npy","dtype":"<f8","shape":[70000]}})",
       npy_file("<f8", "(70000,)", bytes_of(uf.data(), uf.size()))},
      {"ints", {"70000"}, R"({"result_file":{"file":"p0.npy","dtype":"<i8","shape":[70000]}})",
       npy_file("<i8", "(70000,)", bytes_of(i.data(), i.size()))},
      {"bools", {"70001"}, R"({"result_file":{"file":"p0.npy","dtype":"|b1","shape":[70001]}})",
       npy_file("|b1", "(70001,)", b_bytes)},
      {"float_rows", {"300", "301"}, R"({"result_file":{"file":"p0.npy","dtype":"<f8","shape":[300,301]}})",
       npy_file("<f8", "(300, 301)", rows_bytes(float_rows(300, 301)))},
      {"int_rows", {"65536", "1"}, R"({"result_file":{"file":"p0.npy","dtype":"<i8","shape":[65536,1]}})",
       npy_file("<i8", "(65536, 1)", rows_bytes(int_rows(65536, 1)))},
      {"int_rows", {"1", "65536"}, R"({"result_file":{"file":"p0.npy","dtype":"<i8","shape":[1,65536]}})",
       npy_file("<i8", "(1, 65536)", rows_bytes(int_rows(1, 65536)))},
      // Rows longer than a write's chunk.
      {"float_rows", {"3", "300000"}, R"({"result_file":{"file":"p0.npy","dtype":"<f8","shape":[3,300000]}})",
       npy_file("<f8", "(3, 300000)", rows_bytes(float_rows(3, 300000)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function + " " + std::string(c.args[0]));
    EXPECT_EQ(call(c.function, c.args, "p"), c.reply);
    // Compared inside EXPECT_TRUE so that a failure prints the 128-byte header and not megabytes
    // of data; the largest case holds 900,000 values of 8 bytes.
    EXPECT_TRUE(contents("p0.npy") == c.file) << contents("p0.npy").substr(0, 128);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/p0.npy").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Every case writes p0.npy, and the next one would be refused if the name were still there.
    std::filesystem::remove(dir_ + "/p0.npy");
  }
}

TEST_F(LibraryResultFile, AnswersEveryOtherResultAsText) {
  struct Case {
    std::string function;
    std::vector<std::string_view> args;
  } cases[] = {
      {"floats", {"65535"}},           // one value short
      {"int_rows", {"255", "257"}},    // 65,535 values
      {"float_rows", {"100000", "0"}}, // rows of nothing
      {"ragged_rows", {"300", "300"}},
      {"last_nan", {"70000"}},         // refused as text is, naming the element
      {"texts", {"70000"}},
      {"octets", {"70000"}},
      {"scalar", {"70000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function + " " + std::string(c.args[0]));
    const std::string text = call(c.function, c.args, nullptr);
    // The text reply is the reference, so this holds for refusals such as last_nan as well as for
    // ordinary results.
    EXPECT_EQ(call(c.function, c.args, "p"), text);
    EXPECT_EQ(listed(), std::vector<std::string>{});
  }
  // The loop shows just that both replies agree; this pins what they say. Elements count from 0,
  // so the last of 70,000 is 69999.
  EXPECT_NE(call("last_nan", {"70000"}, nullptr).find("element 69999 of a list in the result is NaN"),
            std::string::npos);
}

TEST_F(LibraryResultFile, KeepsTheChangedArguments) {
  std::string list = "[";
  // The digits 0 to 9 repeat, sent as whole numbers. They are read as Float64, so a 7 sent comes
  // back below as 14.0.
  for (int k = 0; k < 70000; ++k) list += (k ? "," : "") + std::to_string(k % 10);
  list += "]";
  const std::string reply = call("doubled", {list}, "p");
  std::string changed = "[";
  for (int k = 0; k < 70000; ++k) changed += (k ? "," : "") + std::to_string(2 * (k % 10)) + ".0";
  changed += "]";
  // The result goes to a file, while the changed argument, just as long, stays in the reply as
  // text.
  EXPECT_TRUE(reply == R"({"result_file":{"file":"p0.npy","dtype":"<f8","shape":[70000]},"mutated_args":{"0":)" +
                           changed + "}}")
      << reply.substr(0, 200);
}

TEST_F(LibraryResultFile, RefusesANameTheFolderDoesNotTake) {
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // mode is changed.
  std::ofstream(dir_ + "/there0.npy") << "kept";
  ::chmod((dir_ + "/there0.npy").c_str(), 0600);
  struct Case {
    const char* prefix;
    std::string refusal;
  } cases[] = {
      {"there", "library_execute's result_files 'there': there0.npy: a file of that name is already in the shared "
                "folder; it is not written over"},
      {"../up", "library_execute's result_files '../up': ../up0.npy: a shared file name holds no '/'"},
      {".hidden", "library_execute's result_files '.hidden': .hidden0.npy: a shared file name does not start with '.'"},
  };
  for (const Case& c : cases) {
    // Stays in place if nothing is thrown, so a name wrongly accepted fails the comparison below
    // with a readable message.
    std::string refusal = "(not refused)";
    try {
      // The refusal comes from the constructor, before any library function has run.
      worker::CallResultFile files(c.prefix);
    } catch (const InvalidArgument& e) {
      refusal = e.what();
    }
    // Only the start of the message is compared; text after the expected part is allowed.
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal);
  }
  EXPECT_EQ(contents("there0.npy"), "kept");
  EXPECT_EQ(listed(), std::vector<std::string>{"there0.npy"});
}

}  // namespace
}  // namespace vorn::testing
