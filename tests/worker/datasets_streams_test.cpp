// Resident datasets and stream cursors, including state kept across connections.
#include <sys/socket.h>

#include "worker_fixture.h"

namespace vorn::testing {
namespace {

class Datasets : public FreshWorkerSuite {
 protected:
  // A dataset's elements, as one stream_next answers them all.
  std::string streamed(const std::string& handle) {
    std::string cur = ask(R"({"type":"stream_open","handle":")" + handle + R"(","chunk_rows":65536})");
    const auto at = cur.find("\"cursor\":\"");
    if (at == std::string::npos) return cur;
    const std::string id = cur.substr(at + 10, cur.find('"', at + 10) - at - 10);
    std::string r = ask(R"({"type":"stream_next","cursor":")" + id + "\"}");
    ask(R"({"type":"stream_close","cursor":")" + id + "\"}");
    return r.substr(0, r.find(",\"rows\":"));
  }
};

TEST_F(Datasets, OpenListCloseAndHandlesNeverReused) {
  struct Step {
    std::string request, reply;
  } steps[] = {
      {R"({"type":"dataset_list"})", R"({"datasets":[],"count":0,"bytes":0})"},
      {R"({"type":"dataset_open","name":"a","value":[1,2,3]})", R"({"handle":"ds_1","name":"a","bytes":7,"count":1})"},
      {R"({"type":"dataset_open","name":"q\"\\","value":{"k":1}})",
       R"({"handle":"ds_2","name":"q\"\\","bytes":7,"count":2})"},
      {R"({"type":"dataset_list"})",
       R"({"datasets":[{"handle":"ds_1","name":"a","bytes":7},{"handle":"ds_2","name":"q\"\\","bytes":7}],"count":2,"bytes":14})"},
      {R"({"type":"dataset_close","handle":"ds_1"})", R"({"closed":true,"count":1})"},
      {R"({"type":"dataset_close","handle":"ds_1"})",
       err("dataset_not_found", "no resident dataset for handle ds_1.")},
      {R"({"type":"dataset_close","handle":"d\"s"})", err("dataset_not_found", R"(no resident dataset for handle d\"s.)")},
      {R"({"type":"dataset_close"})", err("invalid_arguments", "dataset_close requires a handle.")},
      {R"({"type":"dataset_open","value":"abc"})", R"({"handle":"ds_3","name":"","bytes":5,"count":2})"},
      {R"({"type":"dataset_open","value":[]})", R"({"handle":"ds_4","name":"","bytes":2,"count":3})"},
  };
  for (const auto& s : steps) EXPECT_EQ(ask(s.request), s.reply) << s.request;
  for (const char* bad : {R"({"type":"dataset_open","value":5})", R"({"type":"dataset_open","value":true})",
                          R"({"type":"dataset_open","value":null})", R"({"type":"dataset_open","value":""})",
                          R"({"type":"dataset_open"})"})
    EXPECT_EQ(ask(bad), err("invalid_arguments", "dataset_open requires a non-empty value.")) << bad;
  // A string dataset is bound as the string token itself, exactly as if written inline.
  EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"echo","args":["@ds_3"]}]})"),
            R"({"results":[{"result":"abc"}],"count":1,"ok":1,"failed":0,"stopped_early":false})");
}

std::string handle_of(const std::string& reply) {
  auto p = reply.find("\"handle\":\"");
  if (p == std::string::npos) return {};
  p += 10;
  return reply.substr(p, reply.find('"', p) - p);
}

// A member the kind does not read is refused before anything runs, is
// stored or moves (a misspelt "chunk_rows" streamed 1,024 rows a chunk, a
// misspelt "name" stored a dataset without one, a misspelt "args" called
// with none), naming the nearest known member.
TEST_F(Datasets, MisspeltMembersOfTheWorkersOwnKindsChangeNothing) {
  ASSERT_EQ(ask(R"({"type":"dataset_open","name":"a","value":[1,2,3]})"),
            R"({"handle":"ds_1","name":"a","bytes":7,"count":1})");
  const std::string cursor = ask(R"({"type":"stream_open","handle":"ds_1","chunk_rows":1})");
  ASSERT_NE(cursor.find(R"("cursor":"st_1")"), std::string::npos) << cursor;
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"dataset_open","nme":"b","value":[1]})",
       err("invalid_arguments",
           "unknown member 'nme' in the dataset_open request (did you mean 'name'?); known members: type, name, value, files")},
      {R"({"type":"dataset_close","handel":"ds_1"})",
       err("invalid_arguments",
           "unknown member 'handel' in the dataset_close request (did you mean 'handle'?); known members: type, handle")},
      {R"({"type":"dataset_list","all":true})",
       err("invalid_arguments", "unknown member 'all' in the dataset_list request; known members: type")},
      {R"({"type":"stream_open","handle":"ds_1","chunk":2})",
       err("invalid_arguments",
           "unknown member 'chunk' in the stream_open request; known members: type, handle, chunk_rows")},
      {R"({"type":"stream_next","cursor":"st_1","max_row":2})",
       err("invalid_arguments", "unknown member 'max_row' in the stream_next request (did you mean 'max_rows'?); "
                                "known members: type, cursor, max_rows")},
      {R"({"type":"stream_close","cursr":"st_1"})",
       err("invalid_arguments",
           "unknown member 'cursr' in the stream_close request (did you mean 'cursor'?); known members: type, cursor")},
      {R"({"type":"library_execute","module":"vorn_test","function":"add","argz":[1,2]})",
       err("invalid_arguments", "unknown member 'argz' in the library_execute request (did you mean 'args'?); known "
                                "members: type, module, function, args, result_files")},
      // ping and shutdown refuse in the envelope every other kind answers;
      // the shutdown refused leaves the worker serving.
      {R"({"type":"ping","id":7})",
       err("invalid_arguments", "unknown member 'id' in the ping request; known members: type")},
      {R"({"type":"shutdown","tpye":"x"})",
       err("invalid_arguments", "unknown member 'tpye' in the shutdown request (did you mean 'type'?); known members: type")},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
  // Nothing was stored, closed or moved: the cursor streams its first row.
  EXPECT_EQ(ask(R"({"type":"dataset_list"})"), R"({"datasets":[{"handle":"ds_1","name":"a","bytes":7}],"count":1,"bytes":7})");
  EXPECT_EQ(ask(R"({"type":"stream_next","cursor":"st_1"})"),
            R"({"chunk":[1],"rows":1,"position":1,"remaining":2,"done":false})");
}

// A null name was stored as the name "": it is refused, naming the member,
// and stores nothing; a name left out is still "".
TEST_F(Datasets, ANullNameIsRefusedAndStoresNothing) {
  EXPECT_EQ(ask(R"({"type":"dataset_open","name":null,"value":[1]})"),
            err("invalid_arguments", "member 'name': expected a string, got null"));
  EXPECT_EQ(ask(R"({"type":"dataset_list"})"), R"({"datasets":[],"count":0,"bytes":0})");
  EXPECT_EQ(ask(R"({"type":"dataset_open","value":[1]})"), R"({"handle":"ds_1","name":"","bytes":3,"count":1})");
}

TEST_F(Datasets, CapacityIsExactAndFailuresChangeNothing) {
  ASSERT_EQ(ask(R"({"type":"dataset_list"})"), R"({"datasets":[],"count":0,"bytes":0})");
  // Two datasets filling the cap exactly, then one byte more.
  const std::size_t cap = 536870912;
  std::string big = "\"" + std::string(cap / 2 - 2, 'x') + "\"";
  std::string r1 = ask(R"({"type":"dataset_open","value":)" + big + "}");
  EXPECT_NE(r1.find("\"bytes\":268435456,\"count\":1}"), std::string::npos) << r1.substr(0, 100);
  std::string r2 = ask(R"({"type":"dataset_open","value":)" + big + "}");
  EXPECT_NE(r2.find("\"bytes\":268435456,\"count\":2}"), std::string::npos) << r2.substr(0, 100);
  big.clear();
  big.shrink_to_fit();
  EXPECT_EQ(ask(R"({"type":"dataset_open","value":[]})"),
            err("dataset_capacity_exceeded", "resident datasets would exceed 536870912 bytes; close a handle first."));
  std::string list = ask(R"({"type":"dataset_list"})");
  EXPECT_NE(list.find("\"count\":2,\"bytes\":536870912}"), std::string::npos) << list;
  EXPECT_EQ(ask(R"({"type":"dataset_close","handle":")" + handle_of(r1) + "\"}"), R"({"closed":true,"count":1})");
  EXPECT_NE(ask(R"({"type":"dataset_open","value":[]})").find("\"bytes\":2,\"count\":2}"), std::string::npos);
}

// The refusal of a value that is not JSON: the first byte (counted from
// the value's own first byte) the grammar does not allow, and what it wanted.
std::string not_json(std::size_t at, std::size_t bytes, const std::string& expected) {
  return err("invalid_arguments", "dataset_open's value is not JSON at offset " + std::to_string(at) + " of its " +
                                      std::to_string(bytes) + " bytes: expected " + expected + ".");
}

std::string open_named(const std::string& value) { return R"({"type":"dataset_open","name":"b","value":)" + value; }

// A value that is not JSON is refused, naming where it stops being JSON,
// and nothing is stored: the listing stays as it was and the dataset of
// the same name keeps its value. Offsets worked by hand from RFC 8259's
// grammar (the first byte no JSON text could hold there); Python's
// json.loads gives the same pos for most, but names an unterminated string
// by its opening quote, a number cut after '.', 'e' or '-' by the byte
// before and a bad \u escape by its u.
TEST_F(Datasets, ValuesThatAreNotJsonAreRefusedAndStoreNothing) {
  ASSERT_EQ(ask(open_named("[1,2,3]}")), R"({"handle":"ds_1","name":"b","bytes":7,"count":1})");
  const std::string listing = ask(R"({"type":"dataset_list"})");
  const std::string cut(65536 - 2, 'x');  // a string from offset 1 to the end of the first 64 KiB
  struct Case {
    std::string request_tail;  // the value and what follows it in the request
    std::size_t at, bytes;
    std::string expected;
  } cases[] = {
      {R"([1,@@,"ab\q",{"a":},nan,[1,,2]]})", 3, 31, "a value"},
      {R"([1,2,"ab\q"]})", 8, 12, "a valid escape"},
      {R"(["\u12G4"]})", 2, 10, "a valid escape"},
      {R"(["\x"]})", 2, 6, "a valid escape"},
      {R"([{"a":}]})", 6, 8, "a value"},
      {R"([nan]})", 1, 5, "a value or ']'"},
      {R"([NaN,1]})", 1, 7, "a value or ']'"},
      {R"([Infinity]})", 1, 10, "a value or ']'"},
      {R"([-Infinity]})", 2, 11, "a digit"},
      {R"([True,nul]})", 1, 10, "a value or ']'"},
      {R"([null,nul]})", 6, 10, "a value"},
      {R"([undefined]})", 1, 11, "a value or ']'"},
      {R"([1,,2]})", 3, 6, "a value"},
      {R"([,1]})", 1, 4, "a value or ']'"},
      {R"([1,2,]})", 5, 6, "a value"},
      {R"({"a":1,}})", 7, 8, "a key string"},
      {R"({,}})", 1, 3, "a key string or '}'"},
      {R"({a:1}})", 1, 5, "a key string or '}'"},
      {R"({"a" 1}})", 5, 7, "':'"},
      {R"({"a":1 "b":2}})", 7, 13, "',' or '}'"},
      {R"([1 2]})", 3, 5, "',' or ']'"},
      {R"([01]})", 2, 4, "',' or ']'"},
      {R"([1.]})", 3, 4, "a digit"},
      {R"([.5]})", 1, 4, "a value or ']'"},
      {R"([1e]})", 3, 4, "a digit"},
      {R"([1e+]})", 4, 5, "a digit"},
      {R"([+1]})", 1, 4, "a value or ']'"},
      {R"([-]})", 2, 3, "a digit"},
      {R"([0x10]})", 2, 6, "',' or ']'"},
      {R"([1.5.3]})", 4, 7, "',' or ']'"},
      // Unbalanced: the value's text runs to its request's end.
      {R"([1,2}})", 4, 6, "',' or ']'"},
      {R"([[1,2]})", 6, 7, "',' or ']'"},
      {R"({"a":[1}})", 7, 8, "',' or ']'"},
      // Truncated: the request ends inside the value.
      {"[1,2", 4, 4, "',' or ']'"},
      {R"({"a":[1,{"b":)", 13, 13, "a value"},
      {R"({"a")", 4, 4, "':'"},
      {"[", 1, 1, "a value or ']'"},
      // Unterminated strings.
      {R"("abc)", 4, 4, "a closing quote"},
      {R"(["abc)", 5, 5, "a closing quote"},
      {R"("ab\")", 5, 5, "a closing quote"},
      // Raw control bytes, NUL among them, inside strings; outside one.
      {std::string("[\"a\0b\"]}", 8), 3, 7, "a string character, not a raw control byte"},
      {"[\"a\nb\"]}", 3, 7, "a string character, not a raw control byte"},
      {"{\"k\x1f\":1}}", 3, 8, "a string character, not a raw control byte"},
      {"\"\t\"}", 1, 3, "a string character, not a raw control byte"},
      {"[1,\x01]}", 3, 5, "a value"},
      // Past the first 64 KiB block: a bad escape and a cut string.
      {"[\"" + cut + R"(\q"]})", 65536, 65540, "a valid escape"},
      {"[\"" + cut, 65536, 65536, "a closing quote"},
      {"[\"" + cut + "\",1,]}", 65540, 65541, "a value"},
  };
  for (const auto& c : cases) {
    const std::string label = c.request_tail.substr(0, 40);
    EXPECT_EQ(ask(open_named(c.request_tail)), not_json(c.at, c.bytes, c.expected)) << label;
    EXPECT_EQ(ask(R"({"type":"dataset_list"})"), listing) << label;
  }
  EXPECT_EQ(streamed("ds_1"), R"({"chunk":[1,2,3])");
  // Handles are given only to stored values.
  EXPECT_EQ(ask(open_named("[4]}")), R"({"handle":"ds_2","name":"b","bytes":3,"count":2})");
}

// Valid values of every kind are stored as they were written and stream
// back element by element, byte for byte; the same value cut short, or
// flawed, at the place that makes it tricky is refused there.
TEST_F(Datasets, ValidValuesStreamBackByteForByte) {
  const std::string deep = std::string(5000, '[') + "1" + std::string(5000, ']');
  const std::string pad(65536 - 2, 'x');  // a string's bytes from offset 2 to the end of the first block
  const std::string pad_escape(65534 - 2, 'x');
  const std::string pad_number(65530 - 4, 'x');
  struct Case {
    std::string value, chunk;  // the value, and the elements stream_next answers
    std::string broken;        // the value cut or flawed: refused as below
    std::size_t at;
    std::string expected;
  } cases[] = {
      {R"([{"k":[1,{"b":[true,false,null]}],"e":{},"f":[]},[],{}])",
       R"([{"k":[1,{"b":[true,false,null]}],"e":{},"f":[]},[],{}])", R"([{"k":[1,{"b":[true,false,nul]}],"e":{}}])",
       26, "a value"},
      {R"(["\"\\\/\b\f\n\r\t","\u00e9\uD83D\uDE00","\ud800"])", R"(["\"\\\/\b\f\n\r\t","\u00e9\uD83D\uDE00","\ud800"])",
       R"(["\"\\\/\b\f\n\r\t","\u00e9\uD83D\uDE0"])", 33, "a valid escape"},
      {"[\"\xC3\xA9\",\"\xF0\x9F\x98\x80\",\"\xE4\xB8\xAD\"]", "[\"\xC3\xA9\",\"\xF0\x9F\x98\x80\",\"\xE4\xB8\xAD\"]",
       "[\"\xC3\xA9\",\"\xF0\x9F\x98\x80\x01\",\"\xE4\xB8\xAD\"]", 11,
       "a string character, not a raw control byte"},
      {"[0,-0,1.5e10,-2E-3,1e+2,0.000,123456789012345678901234567890,-0.5e-0,1E400]",
       "[0,-0,1.5e10,-2E-3,1e+2,0.000,123456789012345678901234567890,-0.5e-0,1E400]",
       "[0,-0,1.5e10,-2E-3,1e+2,0.000,123456789012345678901234567890,-0.5e-,1E400]", 67, "a digit"},
      {"[ 1 ,\t2\n,\r3 , { \"a\" : 1 } ,\"s\" ]", "[1,2,3,{ \"a\" : 1 },\"s\"]", "[ 1 ,\t2\n,\r3 , { \"a\" : 1 } , ]",
       28, "a value"},
      {"[" + deep + "]", "[" + deep + "]", "[" + deep + ",]", 10003, "a value"},
      // Cut at the first 64 KiB block's end: a string, an escape (\u at
      // 65534, \n at 65535) and a number across it.
      {"[\"" + pad + "abc\"]", "[\"" + pad + "abc\"]", "[\"" + pad + "ab\\c\"]", 65538, "a valid escape"},
      {"[\"" + pad_escape + "\\u00e9\"]", "[\"" + pad_escape + "\\u00e9\"]", "[\"" + pad_escape + "\\u00g9\"]", 65534,
       "a valid escape"},
      {"[\"" + pad_escape + "x\\n\"]", "[\"" + pad_escape + "x\\n\"]", "[\"" + pad_escape + "x\\q\"]", 65535,
       "a valid escape"},
      {"[\"" + pad_number + "\",-1234.5678e+10]", "[\"" + pad_number + "\",-1234.5678e+10]",
       "[\"" + pad_number + "\",-1234.5678e+]", 65542, "a digit"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string label = c.value.substr(0, 40);
    ASSERT_EQ(ask(open_named(c.broken + "}")), not_json(c.at, c.broken.size(), c.expected)) << label;
    const std::string opened = ask(open_named(c.value + "}"));
    const std::string handle = "ds_" + std::to_string(++n);
    EXPECT_EQ(opened, R"({"handle":")" + handle + R"(","name":"b","bytes":)" + std::to_string(c.value.size()) +
                          ",\"count\":" + std::to_string(n) + "}")
        << label;
    EXPECT_TRUE(streamed(handle) == "{\"chunk\":" + c.chunk) << label;
  }
  // A string value and an object value stand for themselves as arguments.
  for (const std::string v : {R"("\u00e9\\ \"x\"")", R"({"a":[1,2.5e-3],"b":{"c":null}})"}) {
    const std::string h = handle_of(ask(R"({"type":"dataset_open","value":)" + v + "}"));
    EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"bag_echo","args":["@)" + h +
                  R"("]}]})"),
              ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"bag_echo","args":[)" + v +
                  "]}]}"))
        << v;
  }
}

class Streams : public FreshWorkerSuite {};

TEST_F(Streams, ChunksPositionsAndClosedDatasets) {
  ask(R"({"type":"dataset_open","value":[1, 2,3 ,4,5]})");
  struct Step {
    std::string request, reply;
  } steps[] = {
      {R"({"type":"stream_open","handle":"ds_1","chunk_rows":2})",
       R"({"cursor":"st_1","handle":"ds_1","total":5,"remaining":5,"chunk_rows":2})"},
      {R"({"type":"stream_next","cursor":"st_1"})", R"({"chunk":[1,2],"rows":2,"position":2,"remaining":3,"done":false})"},
      {R"({"type":"stream_next","cursor":"st_1","max_rows":0})",
       R"({"chunk":[3,4],"rows":2,"position":4,"remaining":1,"done":false})"},
      {R"({"type":"stream_next","cursor":"st_1"})", R"({"chunk":[5],"rows":1,"position":5,"remaining":0,"done":true})"},
      {R"({"type":"stream_next","cursor":"st_1"})", R"({"chunk":[],"rows":0,"position":5,"remaining":0,"done":true})"},
      {R"({"type":"stream_open","handle":"ds_1"})",
       R"({"cursor":"st_2","handle":"ds_1","total":5,"remaining":5,"chunk_rows":1024})"},
      {R"({"type":"stream_next","cursor":"st_2","max_rows":3})",
       R"({"chunk":[1,2,3],"rows":3,"position":3,"remaining":2,"done":false})"},
      {R"({"type":"stream_close","cursor":"st_1"})", R"({"closed":true,"count":1})"},
      {R"({"type":"stream_next","cursor":"st_1"})", err("cursor_not_found", "no open cursor st_1.")},
      {R"({"type":"stream_close","cursor":"st_1"})", err("cursor_not_found", "no open cursor st_1.")},
      {R"({"type":"stream_next"})", err("invalid_arguments", "stream_next requires a cursor.")},
      {R"({"type":"stream_close"})", err("invalid_arguments", "stream_close requires a cursor.")},
      {R"({"type":"stream_open"})", err("invalid_arguments", "stream_open requires a handle.")},
      {R"({"type":"stream_open","handle":"ds_9"})", err("dataset_not_found", "no resident dataset for handle ds_9.")},
      {R"({"type":"dataset_close","handle":"ds_1"})", R"({"closed":true,"count":0})"},
      {R"({"type":"stream_next","cursor":"st_2"})",
       err("dataset_not_found", "dataset ds_1 was closed while streaming.")},
      {R"({"type":"stream_close","cursor":"st_2"})", R"({"closed":true,"count":0})"},
      {R"({"type":"dataset_open","value":{"a":[1,2]}})", R"({"handle":"ds_2","name":"","bytes":11,"count":1})"},
      {R"({"type":"stream_open","handle":"ds_2","chunk_rows":70000})",
       R"({"cursor":"st_3","handle":"ds_2","total":0,"remaining":0,"chunk_rows":65536})"},
      {R"({"type":"stream_next","cursor":"st_3"})", R"({"chunk":[],"rows":0,"position":0,"remaining":0,"done":true})"},
  };
  for (const auto& s : steps) EXPECT_EQ(ask(s.request), s.reply) << s.request;
  for (const char* chunk : {"0", "-5", "null"}) {
    std::string r = ask(std::string(R"({"type":"stream_open","handle":"ds_2","chunk_rows":)") + chunk + "}");
    EXPECT_NE(r.find("\"chunk_rows\":1024}"), std::string::npos) << r;
  }
  EXPECT_EQ(ask(R"({"type":"stream_open","handle":"ds_2","chunk_rows":"x"})"),
            err("invalid_arguments", "member 'chunk_rows': expected an Int, got a string"));
  EXPECT_NE(ask(R"({"type":"stream_open","handle":"ds_2","chunk_rows":65535})").find("\"chunk_rows\":65535}"),
            std::string::npos);
}

TEST_F(Streams, LargeChunkIsCappedAndStateOutlivesConnections) {
  std::string rows = "[";
  for (int i = 0; i < 70000; ++i) rows += (i ? "," : "") + std::to_string(i);
  rows += "]";
  std::string opened = ask(R"({"type":"dataset_open","name":"big","value":)" + rows + "}");
  std::string handle = handle_of(opened);
  ASSERT_FALSE(handle.empty()) << opened.substr(0, 80);
  std::string cur = ask(R"({"type":"stream_open","handle":")" + handle + "\"}");
  ASSERT_NE(cur.find("\"cursor\":\"st_"), std::string::npos);
  std::string id = cur.substr(cur.find("st_"), cur.find('"', cur.find("st_")) - cur.find("st_"));
  // A second connection sees the same datasets and cursors.
  client_->close();
  client_ = std::make_unique<Client>(worker_->connect());
  std::string r = ask(R"({"type":"stream_next","cursor":")" + id + R"(","max_rows":100000})");
  EXPECT_NE(r.find("\"rows\":65536,\"position\":65536,\"remaining\":4464,\"done\":false}"), std::string::npos);
  r = ask(R"({"type":"stream_next","cursor":")" + id + R"(","max_rows":100000})");
  EXPECT_EQ(r.substr(0, 16), "{\"chunk\":[65536,");
  EXPECT_NE(r.find("\"rows\":4464,\"position\":70000,\"remaining\":0,\"done\":true}"), std::string::npos);
}

// A stream_next whose client leaves before it has the whole reply moves no
// cursor: the next connection's stream_next starts where that one did.
TEST_F(Streams, AReplyNotTakenWholeMovesNoCursor) {
  // 70,000 rows of over 400 bytes: a chunk of 65,536 (26 MB) is far past
  // what the socket buffers hold, so the worker is still writing it when
  // the client leaves.
  const std::string pad(400, 'x');
  std::string rows = "[";
  for (int i = 0; i < 70000; ++i) rows += (i ? ",\"" : "\"") + std::to_string(i) + pad + "\"";
  rows += "]";
  const std::string handle = handle_of(ask(R"({"type":"dataset_open","name":"wide","value":)" + rows + "}"));
  ASSERT_FALSE(handle.empty());
  const std::string cur = ask(R"({"type":"stream_open","handle":")" + handle + "\"}");
  ASSERT_NE(cur.find("\"cursor\":\"st_1\""), std::string::npos) << cur;
  client_->close();
  {
    Client c = worker_->connect();
    const std::string next = R"({"type":"stream_next","cursor":"st_1","max_rows":65536})";
    const auto n = static_cast<uint32_t>(next.size());
    const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n)};
    ASSERT_TRUE(c.send_raw(std::string(header, 4) + next));
    char head[100];
    std::size_t got = 0;
    while (got < sizeof head) {
      const ssize_t r = ::recv(c.fd, head + got, sizeof head - got, 0);
      ASSERT_GT(r, 0);
      got += static_cast<std::size_t>(r);
    }
    EXPECT_EQ(std::string_view(head + 4, 14), R"({"chunk":["0xx)");
    c.close();
  }
  client_ = std::make_unique<Client>(worker_->connect());
  const std::string r = ask(R"({"type":"stream_next","cursor":"st_1","max_rows":2})");
  EXPECT_EQ(r.substr(0, 14), R"({"chunk":["0xx)");
  EXPECT_NE(r.find(R"(,"rows":2,"position":2,"remaining":69998,"done":false})"), std::string::npos)
      << r.substr(r.size() > 120 ? r.size() - 120 : 0);
}

}  // namespace
}  // namespace vorn::testing

#include "core/reply.h"
#include "worker/state.h"

namespace vorn::testing {
namespace {

// A query's parsed table is kept beside its dataset and counts against the
// resident limit with the texts; it is only a cache, so it gives way to
// dataset text and is never kept past the limit.
TEST(DatasetStore, CachedTablesCountAgainstTheResidentLimit) {
  using namespace vorn::worker;
  DatasetStore store;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[4]})", store),
            R"({"handle":"ds_2","name":"","bytes":3,"count":2})");
  const int64_t room = kMaxResidentBytes - 10;
  EXPECT_FALSE(cache_dataset_table(store, "ds_1", "k", nullptr, room + 1));
  EXPECT_EQ(store.cache_bytes, 0);
  EXPECT_FALSE(cache_dataset_table(store, "ds_9", "k", nullptr, 1));
  EXPECT_TRUE(cache_dataset_table(store, "ds_1", "k", nullptr, room - 100));
  EXPECT_TRUE(cache_dataset_table(store, "ds_2", "k", nullptr, 100));
  EXPECT_EQ(store.cache_bytes, room);
  // A new cache for a dataset replaces its old one.
  EXPECT_TRUE(cache_dataset_table(store, "ds_2", "k2", nullptr, 98));
  EXPECT_EQ(store.cache_bytes, room - 2);
  // Text needs room: the caches give way, oldest first, only as far as needed.
  EXPECT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[5]})", store),
            R"({"handle":"ds_3","name":"","bytes":3,"count":3})");
  EXPECT_EQ(store.entries[0].cache_bytes, 0);
  EXPECT_EQ(store.entries[1].cache_bytes, 98);
  EXPECT_EQ(store.cache_bytes, 98);
  // Closing a dataset gives back its cache too; the listing counts texts only.
  EXPECT_EQ(handle_dataset_close(R"({"handle":"ds_2"})", store), R"({"closed":true,"count":2})");
  EXPECT_EQ(store.cache_bytes, 0);
  EXPECT_EQ(handle_dataset_list(store),
            R"({"datasets":[{"handle":"ds_1","name":"","bytes":7},{"handle":"ds_3","name":"","bytes":3}],"count":2,"bytes":10})");
}

// Room for a text is made only when the text fits once every kept form has
// given way: otherwise nothing is dropped, and the open that asked is
// refused as out of room.
TEST(DatasetStore, RoomIsMadeOnlyWhenTheTextFits) {
  using namespace vorn::worker;
  DatasetStore store;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  const int64_t room = kMaxResidentBytes - 7;
  ASSERT_TRUE(cache_dataset_table(store, "ds_1", "k", nullptr, room));
  EXPECT_FALSE(make_room(store, room - 1, 2));
  EXPECT_EQ(store.cache_bytes, room);
  EXPECT_TRUE(make_room(store, room - 2, 2));
  EXPECT_EQ(store.cache_bytes, 0);
}

// A cursor never keeps its dataset's text: closing the dataset frees it at
// once, and the cursor, still open, answers dataset_not_found.
TEST(DatasetStore, ClosedDatasetLeavesMemoryWhileItsCursorIsOpen) {
  using namespace vorn::worker;
  DatasetStore store;
  CursorStore cursors;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  std::weak_ptr<const std::string> text = dataset_text(store, "ds_1");
  ASSERT_FALSE(text.expired());
  ASSERT_EQ(handle_stream_open(R"({"handle":"ds_1","chunk_rows":1})", cursors, store),
            R"({"cursor":"st_1","handle":"ds_1","total":3,"remaining":3,"chunk_rows":1})");
  std::optional<StreamCursor> moved;
  ASSERT_EQ(handle_stream_next(R"({"cursor":"st_1"})", cursors, store, moved),
            R"({"chunk":[1],"rows":1,"position":1,"remaining":2,"done":false})");
  EXPECT_EQ(handle_dataset_close(R"({"handle":"ds_1"})", store), R"({"closed":true,"count":0})");
  EXPECT_TRUE(text.expired());
  EXPECT_EQ(handle_stream_next(R"({"cursor":"st_1"})", cursors, store, moved),
            reply::error_envelope("dataset_not_found", "dataset ds_1 was closed while streaming."));
  EXPECT_EQ(handle_stream_close(R"({"cursor":"st_1"})", cursors), R"({"closed":true,"count":0})");
}

}  // namespace
}  // namespace vorn::testing
