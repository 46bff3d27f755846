// nlp end to end on worker_s015.
#include <gtest/gtest.h>

#include "core/codec.h"
#include "s015_worker.h"

namespace {

constexpr const char* M = "nlp";

std::string arg(std::string_view text) { return "[" + vorn::codec::encode_string(text) + "]"; }

TEST(Nlp, Tokenize) {
  s015::expect_replies(
      M, {
             {"tokenize", arg("Hello, World!"), s015::ok(R"(["hello","world"])")},
             {"tokenize", arg("don't"), s015::ok(R"(["don","t"])")},
             {"tokenize", arg("e-mail"), s015::ok(R"(["e","mail"])")},
             {"tokenize", arg("snake_case x2"), s015::ok(R"(["snake_case","x2"])")},
             {"tokenize", arg("A.B;C"), s015::ok(R"(["a","b","c"])")},
             {"tokenize", arg("\xC3\x84" "B"), s015::ok("[\"\xC3\x84" "b\"]")},
             {"tokenize", R"(["UTF-8 \u00c4B"])", s015::ok("[\"utf\",\"8\",\"\xC3\x84" "b\"]")},
             {"tokenize", arg(""), s015::ok("[]")},
             {"tokenize", arg("!?.,;:()[]{}<>@#$%^&*~`'\"\\/|+=- \t\r\n"), s015::ok("[]")},
             // Vertical tab, form feed and DEL are token bytes.
             {"tokenize", arg("x\x0By\x0C\x7F"), s015::ok("[\"x\\u000By\\u000C\x7F\"]")},
             {"tokenize", arg("  MiXeD\tCASE\n42 "), s015::ok(R"(["mixed","case","42"])")},
             {"tokenize", "[42]", s015::ok(R"(["42"])")},
         });
}

TEST(Nlp, NgramsAndCounts) {
  s015::expect_replies(M, {
                              {"ngrams", R"([["a","b","c"],2])", s015::ok(R"(["a_b","b_c"])")},
                              {"ngrams", R"([["a","b","c"],3])", s015::ok(R"(["a_b_c"])")},
                              {"ngrams", R"([["a","b","c"],1])", s015::ok(R"(["a","b","c"])")},
                              {"ngrams", R"([["a","b","c"],4])", s015::ok("[]")},
                              {"ngrams", R"([["a","b","c"],0])", s015::ok("[]")},
                              {"ngrams", R"([["a","b","c"],-1])", s015::ok("[]")},
                              {"ngrams", R"([[],1])", s015::ok("[]")},
                              {"ngrams", R"([["a","","c"],2])", s015::ok(R"(["a_","_c"])")},
                              {"ngrams", R"([["x","y"],"2"])", s015::ok("[]")},
                              {"term_frequency", R"([["b","a","b","c","a"]])",
                               s015::ok(R"([["b","2"],["a","2"],["c","1"]])")},
                              {"term_frequency", R"([["c","a","b","b","a","b"]])",
                               s015::ok(R"([["b","3"],["a","2"],["c","1"]])")},
                              {"term_frequency", R"([["A","a"]])", s015::ok(R"([["A","1"],["a","1"]])")},
                              {"term_frequency", "[[]]", s015::ok("[]")},
                              {"unique_tokens", R"([["b","a","b"]])", s015::ok(R"(["b","a"])")},
                              {"unique_tokens", R"([["","x",""]])", s015::ok(R"(["","x"])")},
                              {"unique_tokens", "[[]]", s015::ok("[]")},
                              {"word_count", arg("  a b\tc\n"), s015::ok("3")},
                              {"word_count", arg("a,b"), s015::ok("1")},
                              {"word_count", arg(""), s015::ok("0")},
                              {"word_count", arg("\x0B \x0C"), s015::ok("2")},
                              {"char_count", arg("a b\tc"), s015::ok("3")},
                              {"char_count", arg("\xC3\xA9"), s015::ok("2")},
                              {"char_count", arg(" \r\n\t"), s015::ok("0")},
                          });
}

// idf takes the runtime's natural logarithm, which differs from a correctly
// rounded one from about the tenth digit: ln(3/2) reads 0.4054651080256719.
TEST(Nlp, TermWeights) {
  const std::string docs = R"([["a","b"],["b"],["c"]])";
  s015::expect_replies(
      M, {
             {"tf", R"(["a",["a","b","a","c"]])", s015::ok("0.5")},
             {"tf", R"(["z",["a"]])", s015::ok("0.0")},
             {"tf", R"(["a",[]])", s015::ok("0.0")},
             {"tf", R"(["A",["a"]])", s015::ok("0.0")},
             {"idf", R"(["a",)" + docs + "]", s015::ok("0.4054651080256719")},
             {"idf", R"(["b",)" + docs + "]", s015::ok("0.0")},
             {"idf", R"(["x",[["x"],["x","y"],["x"]]])", s015::ok("-0.28768207253427336")},
             {"idf", R"(["z",)" + docs + "]", s015::ok("1.0986122885856173")},
             {"idf", R"(["z",[]])", s015::ok("0.0")},
             {"idf", R"(["z",[[],[]]])", s015::ok("0.6931471805599453")},
             {"tfidf", R"(["a",["a","b"],)" + docs + "]", s015::ok("0.20273255401283596")},
             {"tfidf", R"(["a",[],)" + docs + "]", s015::ok("0.0")},
             {"tfidf", R"(["a",["a"],[]])", s015::ok("0.0")},
         });
}

TEST(Nlp, Similarities) {
  s015::expect_replies(
      M, {
             {"cosine_similarity_vec", "[[1,0],[0,1]]", s015::ok("0.0")},
             {"cosine_similarity_vec", "[[1,2],[2,4]]", s015::ok("0.9999999999999998")},
             {"cosine_similarity_vec", "[[1,2,3],[-1,0.5,2]]", s015::ok("0.6998542122237653")},
             {"cosine_similarity_vec", "[[1,2],[1,2,3]]", s015::ok("0.0")},
             {"cosine_similarity_vec", "[[0,0],[1,1]]", s015::ok("0.0")},
             {"cosine_similarity_vec", "[[],[]]", s015::ok("0.0")},
             {"cosine_similarity_vec", "[[1e-300],[1e-300]]", s015::ok("0.0")},
             {"cosine_similarity_vec", "[[1e200],[1e200]]", s015::non_finite(M, "cosine_similarity_vec")},
             {"cosine_similarity_vec", "[[1e999,1],[1,1]]", s015::non_finite(M, "cosine_similarity_vec")},
             {"cosine_similarity_vec", R"(["@u8:AQI=","@u8:AgQ="])", s015::ok("0.9999999999999998")},
             {"jaccard_similarity", R"([["a","b","b"],["b","c"]])", s015::ok("0.3333333333333333")},
             {"jaccard_similarity", "[[],[]]", s015::ok("0.0")},
             {"jaccard_similarity", R"([[],["a"]])", s015::ok("0.0")},
             {"jaccard_similarity", R"([["a","a"],["a"]])", s015::ok("1.0")},
             {"jaccard_similarity", R"([["a","b"],["c","d","e"]])", s015::ok("0.0")},
         });
}

TEST(Nlp, DispatcherReplies) {
  s015::expect_replies(M, {
                              {"tokenize", "[]", s015::arity(M, "tokenize", "1", 0)},
                              {"ngrams", R"([["a"]])", s015::arity(M, "ngrams", "2", 1)},
                              {"term_frequency", "[[],[]]", s015::arity(M, "term_frequency", "1", 2)},
                              {"tf", R"(["a"])", s015::arity(M, "tf", "2", 1)},
                              {"idf", R"(["a"])", s015::arity(M, "idf", "2", 1)},
                              {"tfidf", R"(["a",[]])", s015::arity(M, "tfidf", "3", 2)},
                              {"cosine_similarity_vec", "[[1]]", s015::arity(M, "cosine_similarity_vec", "2", 1)},
                              {"jaccard_similarity", "[[]]", s015::arity(M, "jaccard_similarity", "2", 1)},
                              {"word_count", "[]", s015::arity(M, "word_count", "1", 0)},
                              {"char_count", "[]", s015::arity(M, "char_count", "1", 0)},
                              {"unique_tokens", "[]", s015::arity(M, "unique_tokens", "1", 0)},
                              {"stem", R"(["a"])", s015::unknown(M, "stem")},
                          });
}

// A window that would copy every token into a reply beyond 64 MiB is refused
// before anything is built.
TEST(Nlp, NgramsRefuseAnOversizedReply) {
  std::string tokens = "[";
  for (int i = 0; i < 20000; ++i) tokens += (i ? ",\"" : "\"") + std::string(20, 'a') + "\"";
  tokens += "]";
  EXPECT_EQ(s015::call(M, "ngrams", "[" + tokens + ",10000]"), s015::failed(M, "ngrams"));
  std::string reply = s015::call(M, "ngrams", "[" + tokens + ",2]");
  EXPECT_TRUE(reply.starts_with(R"({"result":[")")) << reply.substr(0, 200);
}

}  // namespace
