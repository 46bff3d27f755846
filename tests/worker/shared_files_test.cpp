// Column files in the shared folder: the bytes numpy.save writes read bit for
// bit and written again, and every header, file and name the worker must not
// take refused with its name and the byte or rule at fault.
#include "worker/shared_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/npy.h"

namespace vorn::testing {
namespace {

namespace shared = worker::shared;
using npy::Dtype;

using namespace std::literals;

// A file as numpy.save lays it out: the prefix and dict text, spaces, '\n', the data.
std::string saved(std::string_view head, std::size_t spaces, std::string_view data) {
  // For kFloat64 the head is 10 bytes of prefix and 57 of dict text; with 60 spaces and the
  // newline that makes 128, where the data starts. The stored length 'v' is 0x76, 118, which is
  // 128 less the 10 prefix bytes. The version 2 and 3 files have a 12-byte prefix, so theirs is
  // 't', 116. The views passed in carry the sv suffix because the bytes hold NULs, at which a
  // plain C string would end.
  return std::string(head) + std::string(spaces, ' ') + "\n" + std::string(data);
}

// Files numpy.save wrote (f an io.BytesIO, the bytes f.getvalue()).
// np.save(f, np.array([1.5, -0.0, np.nan, np.inf, -np.inf, 5e-324, 1.7976931348623157e308, -2.5, neg_nan]))
// with neg_nan = np.frombuffer(np.uint64(0xfff8000000000123).tobytes())[0]
const std::string kFloat64 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (9,), }"sv,
    60,
    "\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x00\x00\x00\x00\x00\x80"
    "\x00\x00\x00\x00\x00\x00\xf8\x7f\x00\x00\x00\x00\x00\x00\xf0\x7f"
    "\x00\x00\x00\x00\x00\x00\xf0\xff\x01\x00\x00\x00\x00\x00\x00\x00"
    "\xff\xff\xff\xff\xff\xff\xef\x7f\x00\x00\x00\x00\x00\x00\x04\xc0"
    "#\x01\x00\x00\x00\x00\xf8\xff"sv);
// np.save(f, np.array([0, 1, -1, 2**53 + 1, -(2**53 + 1), 2**63 - 1, -2**63, 123456789], dtype="<i8"))
const std::string kInt64 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<i8', 'fortran_order': False, 'shape': (8,), }"sv,
    60,
    "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00"
    "\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00\x00\x00\x00\x00 \x00"
    "\xff\xff\xff\xff\xff\xff\xdf\xff\xff\xff\xff\xff\xff\xff\xff\x7f"
    "\x00\x00\x00\x00\x00\x00\x00\x80\x15\xcd[\x07\x00\x00\x00\x00"sv);
// np.save(f, np.array([-2**31, 2**31 - 1, 0, -1, 7], dtype="<i4"))
const std::string kInt32 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<i4', 'fortran_order': False, 'shape': (5,), }"sv,
    60,
    "\x00\x00\x00\x80\xff\xff\xff\x7f\x00\x00\x00\x00\xff\xff\xff\xff"
    "\x07\x00\x00\x00"sv);
// np.save(f, np.array([True, False, True, True, False, False, False, False, True, False]))
const std::string kBool = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '|b1', 'fortran_order': False, 'shape': (10,), }"sv,
    59, "\x01\x00\x01\x01\x00\x00\x00\x00\x01\x00"sv);
// np.save(f, np.array([], dtype="<f8"))
const std::string kEmpty = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (0,), }"sv,
    60, ""sv);
// numpy.lib.format.write_array(f, np.array([1.5, 2.0]), version=(2, 0))
const std::string kVersion2 = saved(
    "\x93NUMPY\x02\x00t\x00\x00\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }"sv,
    58, "\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x00\x00\x00\x00\x00@"sv);
// numpy.lib.format.write_array(f, np.array([1.5, 2.0]), version=(3, 0))
const std::string kVersion3 = saved(
    "\x93NUMPY\x03\x00t\x00\x00\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }"sv,
    58, "\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x00\x00\x00\x00\x00@"sv);
// np.save(f, np.array([0.1, -0.0, np.nan, 1e300]))
const std::string kSavedFloat64 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }"sv,
    60,
    "\x9a\x99\x99\x99\x99\x99\xb9\x3f\x00\x00\x00\x00\x00\x00\x00\x80"
    "\x00\x00\x00\x00\x00\x00\xf8\x7f\x9cu\x00\x88<\xe4"
    "7~"sv);
// np.save(f, np.array([1, -2, 2**53, -2**63], dtype="<i8"))
const std::string kSavedInt64 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<i8', 'fortran_order': False, 'shape': (4,), }"sv,
    60,
    "\x01\x00\x00\x00\x00\x00\x00\x00\xfe\xff\xff\xff\xff\xff\xff\xff"
    "\x00\x00\x00\x00\x00\x00 \x00\x00\x00\x00\x00\x00\x00\x00\x80"sv);
// np.save(f, np.array([True, False, True]))
const std::string kSavedBool = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '|b1', 'fortran_order': False, 'shape': (3,), }"sv,
    60, "\x01\x00\x01"sv);

// np.save(f, np.array([[1.5, -0.0, 2.0], [np.nan, 1e300, -2.5]]))
const std::string kSaved2DFloat64 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }"sv,
    58,
    "\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x00\x00\x00\x00\x00\x80"
    "\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\xf8\x7f"
    "\x9c\x75\x00\x88\x3c\xe4\x37\x7e\x00\x00\x00\x00\x00\x00\x04\xc0"sv);
// np.save(f, np.array([[1, -2], [2**63 - 1, -2**63], [2**53 + 1, 7]], dtype="<i8"))
const std::string kSaved2DInt64 = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<i8', 'fortran_order': False, 'shape': (3, 2), }"sv,
    58,
    "\x01\x00\x00\x00\x00\x00\x00\x00\xfe\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\xff\xff\xff\xff\x7f\x00\x00\x00\x00\x00\x00\x00\x80"
    "\x01\x00\x00\x00\x00\x00\x20\x00\x07\x00\x00\x00\x00\x00\x00\x00"sv);
// np.save(f, np.zeros((0, 3)))
const std::string kSaved2DEmpty = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '<f8', 'fortran_order': False, 'shape': (0, 3), }"sv,
    58, ""sv);
// np.save(f, np.array([True, False, True, True]))
const std::string kSavedBools = saved(
    "\x93NUMPY\x01\x00v\x00"
    "{'descr': '|b1', 'fortran_order': False, 'shape': (4,), }"sv,
    60, "\x01\x00\x01\x01"sv);

// The first 128 bytes of a file numpy.save writes for a 1-D array of these
// dtypes (up to 21 digits of length): the dict text, spaces, '\n'.
std::string v1_file(const std::string& dict, const std::string& data) {
  // The s suffix keeps the NUL bytes of the prefix, 10 bytes in all. The length 0x76 is fixed at
  // 118, so it is right only because the next lines pad the head to exactly 128 bytes.
  std::string head = "\x93NUMPY\x01\x00\x76\x00"s + dict;
  // The dict may have at most 117 bytes: with a longer one the unsigned subtraction would wrap
  // round. A dict that starts at byte 10 also fixes the byte numbers the refusals name, such as 20
  // for the descr value.
  head.append(127 - head.size(), ' ');
  return head + "\n" + data;
}

// A header of any length and version, as a hand or another writer makes one.
std::string hand_file(const std::string& text, const std::string& data, int major = 1) {
  // Unlike v1_file, nothing is padded here: the text brings its own spaces and newline, if it has
  // them, and the data follows at once, at whatever offset that gives.
  std::string out = "\x93NUMPY";
  out += static_cast<char>(major);
  out += '\x00';
  const std::size_t n = text.size();
  // The length is written low byte first. Only two bytes of it are taken from n, so the text must
  // be shorter than 65536 bytes.
  out += static_cast<char>(n & 0xff);
  out += static_cast<char>(n >> 8);
  // Versions 2.0 and 3.0 store the length in four bytes where 1.0 uses two; the upper two are zero
  // here.
  if (major != 1) out += std::string(2, '\0');
  return out + text + data;
}

// The elements' memory as it stands, in the machine's own byte order. It matches the '<' types of
// the headers on a little-endian machine.
template <typename T>
std::string bytes_of(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// 1.5 and 2.0 as float64 bytes.
const std::string kTwoValues = bytes_of(std::vector<double>{1.5, 2.0});

// Runs f and gives the text of the InvalidArgument it throws, so a test can compare refusals as
// strings. An exception of another type is not caught here and fails the test by itself.
std::string refusal_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const InvalidArgument& e) {
    return e.what();
  }
  // A text no expected refusal contains, so a call that wrongly succeeds fails an EXPECT_HAS check
  // with a readable message. Tests that want no refusal compare with it directly.
  return "(not refused)";
}

// Passes when want occurs anywhere in text, so a case may name just the part of a message it is
// about. The macro expands text twice; the second is evaluated only when the check fails, to print
// the message.
#define EXPECT_HAS(text, want) EXPECT_NE(std::string(text).find(want), std::string::npos) << (text)

// Gives each test a new temporary directory and a Folder opened on it. The helpers put, contents
// and path go to the directory with plain file calls, while read goes through the worker's code,
// so one side checks the other.
class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vorn-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    folder_ = std::make_unique<shared::Folder>(dir_);
  }
  void TearDown() override {
    // The Folder goes first, so that it does not outlive the directory it was made for.
    folder_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes, mode_t mode = 0600) const {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the mode is set and before a test opens it.
    std::ofstream(path(name), std::ios::binary) << bytes;
    // The mode is set by chmod because the process's umask would cut bits from one given at
    // creation; the cases with 0620, 0664 and 0602 need theirs exactly.
    ASSERT_EQ(::chmod(path(name).c_str(), mode), 0);
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // What one read gives: a double for each row, and a bitmap with row i at bit i % 8 of byte i /
  // 8, lowest bit first. A set bit means the row has a value; bits past the last row are clear.
  struct Column {
    std::vector<double> values;
    std::vector<uint8_t> valid;
  };
  // Opens the file, sizes both buffers from what its header said, then reads into them. A refusal
  // may come from the opening or from the reading, and read_refusal catches either.
  Column read(const std::string& name) const {
    shared::ColumnFile file(*folder_, name);
    // The vectors are made with parentheses because braces around one number would make a vector
    // holding that number, not one of that length.
    Column c{std::vector<double>(file.length()), std::vector<uint8_t>(file.bitmap_bytes())};
    file.read(c.values, c.valid);
    return c;
  }
  std::string read_refusal(const std::string& name) const {
    return refusal_of([&] { read(name); });
  }

  std::string dir_;
  std::unique_ptr<shared::Folder> folder_;
};

// Compares doubles by their bits. With == a NaN would differ from itself and -0.0 would equal 0.0,
// so neither a lost payload nor a lost sign would be seen properly.
std::vector<uint64_t> bits_of(const std::vector<double>& v) {
  std::vector<uint64_t> out;
  for (double x : v) out.push_back(std::bit_cast<uint64_t>(x));
  return out;
}

TEST_F(SharedFolder, ReadsEachTypeAsNumPyWroteIt) {
  // float64 bit for bit: the data bytes of kFloat64 themselves.
  std::vector<double> floats(9);
  // The data starts at byte 128 and holds 9 values of 8 bytes, 72 in all. Copying them keeps the
  // sign and payload of the last NaN, which a literal could not spell.
  std::memcpy(floats.data(), kFloat64.data() + 128, 72);
  struct Case {
    const char* name;
    const std::string& bytes;
    // An integer a double cannot hold is rounded to the nearest: 2^53 + 1 lies midway between two
    // doubles and goes to the even one, 2^53, and 2^63 - 1 goes up to 2^63.
    std::vector<double> values;  // for the integers: np.array(a, dtype=np.float64)
    // Lowest bit first. Nine floats with rows 2 and 8 missing give 0xff less 0x04, so 0xfb, then
    // 0x00. The mask's present rows are 1, 4, 5, 6 and 7, which make 0xf2, and row 9, which is bit
    // 1 of the second byte, 0x02. Five whole rows give 0x1f.
    std::vector<uint8_t> valid;
  } cases[] = {
      // NaN at rows 2 and 8 (a negative NaN with a payload) unset.
      {"f8.npy", kFloat64, floats, {0xfb, 0x00}},
      {"i8.npy", kInt64, {0, 1, -1, 0x1p53, -0x1p53, 0x1p63, -0x1p63, 123456789}, {0xff}},
      {"i4.npy", kInt32, {-2147483648.0, 2147483647.0, 0, -1, 7}, {0x1f}},
      // A mask: true rows 0, 2, 3, 8 are the missing ones.
      {"b1.npy", kBool, {1, 0, 1, 1, 0, 0, 0, 0, 1, 0}, {0xf2, 0x02}},
      {"empty.npy", kEmpty, {}, {}},
      {"v2.npy", kVersion2, {1.5, 2.0}, {0x03}},
      {"v3.npy", kVersion3, {1.5, 2.0}, {0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, c.bytes);
    Column got = read(c.name);
    EXPECT_EQ(bits_of(got.values), bits_of(c.values));
    EXPECT_EQ(got.valid, c.valid);
    // Without a bitmap the values are the same.
    shared::ColumnFile file(*folder_, c.name);
    // A second ColumnFile is used for the read without a bitmap, so it starts from a fresh opening
    // and owes nothing to the read before.
    std::vector<double> plain(file.length());
    file.read(plain);
    EXPECT_EQ(bits_of(plain), bits_of(c.values));
  }
}

// Each of these numpy.load reads as array([1.5, 2.]).
TEST_F(SharedFolder, ReadsHeadersAsAHandWritesThem) {
  // These vary the key order, quotes, spaces, line breaks and trailing comma. True for
  // fortran_order changes nothing in one dimension, and '=f8' means the machine's own byte order,
  // the same as '<f8' on a little-endian machine.
  const std::string texts[] = {
      "{ 'shape' : ( 2 , ) ,'fortran_order':True,  \"descr\":'<f8'   }\n",
      "{'descr': '=f8', 'fortran_order': False, 'shape': (2,)}",
      "{'descr':'<f8','fortran_order':False,'shape':(2,),}\t \n",
      "\n{\n  'descr': '<f8',\n  'fortran_order': False,\n  'shape': (2,),\n}\n",
  };
  for (int major : {1, 2, 3}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      // The data need not start at a multiple of 8 or 64: the second text has 55 bytes, so in
      // version 1.0 its values start at byte 65.
      put("h.npy", hand_file(text, kTwoValues, major));
      EXPECT_EQ(read("h.npy").values, (std::vector<double>{1.5, 2.0}));
      std::filesystem::remove(path("h.npy"));
    }
  }
}

// Calls the parser alone, with no file on disk. The byte numbers in the refusals count from the
// start of the file, not of the dict: in a version 1.0 file the dict is at byte 10, the descr
// value at 20, the fortran_order value at 44 and the shape value at 60.
TEST(NpyHeader, RefusesWhatItDoesNotTake) {
  const std::string std_dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }";
  // Each of these keeps a good file's remaining bytes and changes only the field under test, so no
  // other rule can be the cause of the refusal.
  const std::string magic_bad = "\x93NUMPZ" + kVersion2.substr(6);
  const std::string version4 = "\x93NUMPY\x04" + kVersion2.substr(7);
  const std::string version1_1 = "\x93NUMPY\x01\x01" + kFloat64.substr(8);
  std::string past = kFloat64;
  // Bytes 8 and 9 are the whole length field of version 1.0, so this makes it 0xffff, 65535, in a
  // file of 200 bytes.
  past[8] = '\xff';
  past[9] = '\xff';
  std::string big_v2 = kVersion2;
  // Byte 10 is the third byte of the four-byte length, worth 0x10 * 65536 = 1048576; with the 116
  // already there the header claims 1048692 bytes.
  big_v2[10] = '\x10';  // a header of 1 MiB + 116 bytes in a 144-byte file
  std::string utf8_bad = kVersion3;
  // Byte 20 lies inside the header text, which starts at 12 in version 3.0. The byte 0xff occurs
  // in no UTF-8 text.
  utf8_bad[20] = '\xff';
  struct Case {
    std::string bytes;
    // A part of the expected message, so two cases can share one file and check different parts of
    // it. The size cases are worked from byte 128: 3 elements would end at 128 + 24 = 152 but the
    // file ends at 144, while 1 element ends at 136 and leaves 8 bytes over. 2305843009213693952
    // is 2^61, and times 8 bytes that is 2^64, one more than 64 bits can hold.
    const char* refusal;
  } cases[] = {
      {magic_bad, "x.npy: the file does not start with the magic string \\x93NUMPY (byte 0)"},
      {version4, "x.npy: version 4.0 at byte 6 is not 1.0, 2.0 or 3.0"},
      {version1_1, "x.npy: version 1.1 at byte 6"},
      {past, "x.npy: the header length 65535 at byte 8 runs past the end of the file at byte 200"},
      {big_v2, "x.npy: the header length 1048692 at byte 8 runs past the end of the file at byte 144"},
      {utf8_bad, "x.npy: the header at byte 12 is not UTF-8 text"},
      {v1_file("{'descr': '<f8', 'shape': (2,), }", kTwoValues),
       "x.npy: the header at byte 10 (dict {'descr': '<f8', 'shape': (2,), }"},
      {v1_file("{'descr': '<f8', 'shape': (2,), }", kTwoValues), "has no 'fortran_order' key"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'x': 1}", kTwoValues),
       "unknown key 'x' at byte 66"},
      {v1_file("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2,), }", kTwoValues),
       "key 'descr' given twice at byte 27"},
      {v1_file("{'descr': '>f8', 'fortran_order': False, 'shape': (2,), }", kTwoValues),
       "descr '>f8' is not one of '<f8', '<i8', '<i4', '|b1' at byte 20"},
      {v1_file("{'descr': '<f4', 'fortran_order': False, 'shape': (4,), }", kTwoValues), "descr '<f4' is not one of"},
      {v1_file("{'descr': '|O', 'fortran_order': False, 'shape': (2,), }", kTwoValues), "descr '|O' is not one of"},
      {v1_file("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (2,), }", kTwoValues),
       "'[' is not a dtype string (descr) at byte 20"},
      {v1_file("{'descr': '<f8', 'fortran_order': 1, 'shape': (2,), }", kTwoValues),
       "'1' is not True or False (fortran_order) at byte 44"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 1), }", kTwoValues),
       "shape (2, 1) has 2 dimensions; a column file holds a 1-D array at byte 60"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (), }", ""), "shape () is 0-D"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2), }", kTwoValues), "shape (2) is not a tuple"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': [2], }", kTwoValues), "'[' is not a tuple (shape)"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2 3), }", kTwoValues),
       "'3' is not ',' or ')' in shape (2 3) at byte 63"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (-1,), }", ""), "shape (-1,) has a negative length"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2305843009213693952,), }", kTwoValues),
       "says 2305843009213693952 elements of 8 bytes, past 2^64 bytes"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (18446744073709551616,), }", kTwoValues),
       "has a length past 2^64"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", kTwoValues),
       "x.npy: the file ends at byte 144, before the end of its 3 elements at byte 152"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), }", kTwoValues),
       "x.npy: the file holds 8 bytes past its 1 elements, which end at byte 136"},
      {v1_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), } x", kTwoValues),
       "'x' has text after the dict's '}' at byte 68"},
  };
  for (const Case& c : cases) {
    // The last argument is the size of the whole file, which the parser checks the header length
    // and the data's end against; here it is all the bytes given.
    npy::Parsed p = npy::parse_header("x.npy", c.bytes, c.bytes.size());
    EXPECT_HAS(p.refusal, c.refusal);
  }
}

// A file cut anywhere before its last byte is refused, and the parser reads
// none of the bytes it was not given (the sanitizers' build sees a read past).
TEST_F(SharedFolder, RefusesAFileCutAtAnyByte) {
  for (std::size_t k = 0; k < kFloat64.size(); ++k) {
    SCOPED_TRACE(k);
    std::unique_ptr<char[]> head(new char[k]);  // exactly k bytes: a read past is the sanitizers' to see
    std::memcpy(head.get(), kFloat64.data(), k);
    npy::Parsed p = npy::parse_header("cut.npy", std::string_view(head.get(), k), k);
    EXPECT_FALSE(p.ok());
    // Named where the file ends: in its first bytes, its header or its data.
    const std::string at = std::to_string(k);
    // Which form fits depends on k: the length 118 can be read only once 10 bytes are there, the
    // header is whole at 128, and the nine values end at 200.
    EXPECT_TRUE(p.refusal.starts_with("cut.npy: the file ends at byte " + at + ", inside its ") ||
                p.refusal == "cut.npy: the header length 118 at byte 8 runs past the end of the file at byte " + at ||
                p.refusal.starts_with("cut.npy: the file ends at byte " + at + ", before the end of its 9 elements"))
        << p.refusal;
    put("cut.npy", kFloat64.substr(0, k));
    // The same cut through a real file must give the very same text, so opening a column adds
    // nothing to the parser's message and loses nothing.
    EXPECT_EQ(read_refusal("cut.npy"), p.refusal);
    std::filesystem::remove(path("cut.npy"));
  }
}

// Apart from the FIFO, the directory and the missing name, these are good files or lead to one, so
// the refusal can come only from the kind of file or its mode, not from its contents.
TEST_F(SharedFolder, RefusesFilesItMustNotRead) {
  put("a.npy", kVersion2);
  // The link's target is relative and so resolves to the good a.npy in the same folder: the link
  // is refused for being one, even though it leads nowhere outside.
  ASSERT_EQ(::symlink("a.npy", path("link.npy").c_str()), 0);
  // No process ever opens this FIFO for writing, so an opening that waited for a writer would hang
  // the test.
  ASSERT_EQ(::mkfifo(path("fifo.npy").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(path("dir.npy").c_str(), 0700), 0);
  put("group.npy", kVersion2, 0620);
  put("umask002.npy", kVersion2, 0664);
  put("others.npy", kVersion2, 0602);
  struct Case {
    const char* name;
    const char* refusal;
  } cases[] = {
      {"link.npy", "link.npy: is a symbolic link"},
      // Opened without waiting for a writer, then refused.
      {"fifo.npy", "fifo.npy: is a FIFO, not a regular file"},
      {"dir.npy", "dir.npy: is a directory, not a regular file"},
      {"group.npy", "group.npy: is writable by its group or others (mode 0620)"},
      {"umask002.npy", "umask002.npy: is writable by its group or others (mode 0664)"},
      {"others.npy", "others.npy: is writable by its group or others (mode 0602)"},
      {"none.npy", "none.npy: no such file in the shared folder"},
  };
  for (const Case& c : cases) EXPECT_HAS(read_refusal(c.name), c.refusal);
  // The link's target itself can still be read, which shows that the link was at fault and not the
  // file behind it.
  EXPECT_EQ(read("a.npy").values, (std::vector<double>{1.5, 2.0}));
}

TEST_F(SharedFolder, RefusesAFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  put("theirs.npy", kVersion2);
  // The mode stays 0600, but root may open the file all the same, so the refusal must come from a
  // check of the owner and not from a failed open.
  ASSERT_EQ(::chown(path("theirs.npy").c_str(), 65534, 65534), 0);
  EXPECT_HAS(read_refusal("theirs.npy"), "theirs.npy: is owned by user 65534, not by the worker's user 0");
}

TEST_F(SharedFolder, RefusesNamesThatAreNotPlainFileNames) {
  struct Case {
    std::string name;
    // The names are std::string with an explicit length where they hold a NUL, which would
    // otherwise end them. The name of 256 bytes is shown in the message by its first 64 and "...",
    // and "a/\0" breaks two rules, of which the NUL one is reported.
    std::string rule;
  } cases[] = {
      {"", "a shared file name is empty"},
      {".", ".: a shared file name is not '.' or '..'"},
      {"..", "..: a shared file name is not '.' or '..'"},
      {"a/b", "a/b: a shared file name holds no '/'"},
      {"../a.npy", "holds no '/'"},
      {".hidden", ".hidden: a shared file name does not start with '.'"},
      {".a.npy.tmp", "does not start with '.'"},
      {std::string("a\0b", 3), "a\\x00b: a shared file name holds no NUL byte"},
      {std::string(256, 'x'), std::string(64, 'x') + "...: a shared file name has at most 255 bytes (this one 256)"},
      {std::string("a/\0", 3), "a/\\x00: a shared file name holds no NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule is checked in three places: name_refusal returns it as text, while reading and
    // writing throw it. All must agree, so a name cannot be refused on one path and taken on
    // another.
    EXPECT_HAS(shared::name_refusal(c.name), c.rule);
    EXPECT_HAS(read_refusal(c.name), c.rule);
    EXPECT_HAS(refusal_of([&] { shared::write_column(*folder_, c.name, Dtype::float64, {}); }), c.rule);
  }
  // Names at the edge of the rules: a space and double dots inside, exactly 255 bytes, and bytes
  // beyond ASCII. An empty string from name_refusal means the name is accepted.
  for (const std::string& name :
       {std::string("x.npy"), std::string("a b..npy"), std::string(255, 'x'), std::string("\xc3\xa9t\xc3\xa9.npy")})
    EXPECT_EQ(shared::name_refusal(name), "");
}

TEST_F(SharedFolder, RefusesAFileChangedBetweenOpenAndRead) {
  put("cut.npy", kFloat64);
  put("same.npy", kFloat64);
  // Both files are opened while still whole, so their headers have been accepted before the
  // changes below; what is tested is the later read.
  shared::ColumnFile cut(*folder_, "cut.npy");
  shared::ColumnFile same(*folder_, "same.npy");
  std::vector<double> values(9);
  // Cut to its header and one value: the read meets the end.
  ASSERT_EQ(::truncate(path("cut.npy").c_str(), 136), 0);
  EXPECT_HAS(refusal_of([&] { cut.read(values); }), "cut.npy: the file ends at byte 136 while it was read");
  // Rewritten in place to the same size, a second later.
  struct stat st {};
  ASSERT_EQ(::stat(path("same.npy").c_str(), &st), 0);
  {
    // Opening for both reading and writing keeps the contents, so the same file stays at the same
    // size with one byte changed.
    std::fstream f(path("same.npy"), std::ios::in | std::ios::out | std::ios::binary);
    // Byte 130 is the third byte of the first value, past the 128-byte header, so the header still
    // agrees with the file.
    f.seekp(130);
    f.put('\x55');
  }
  timespec times[2] = {st.st_atim, st.st_mtim};
  // The modification time is moved by a whole second because the rewrite may come so soon after
  // the first write that the file system's clock gives both the same time.
  times[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, path("same.npy").c_str(), times, 0), 0);
  EXPECT_HAS(refusal_of([&] { same.read(values); }), "same.npy: changed while it was read");
}

// Columns longer than one read step (4 MiB) of each type: every row, every
// validity bit, across the steps' seams.
TEST_F(SharedFolder, ReadsColumnsOfManySteps) {
  // 4194304 + 9 = 4194313 rows. Even the mask, at one byte a row, is longer than 4 MiB, and the
  // odd count leaves the last step and the last bitmap byte partly filled.
  const std::size_t n = (std::size_t{4} << 20) + 9;
  std::vector<double> f8(n);
  std::vector<int64_t> i8(n);
  std::vector<int32_t> i4(n);
  std::vector<uint8_t> b1(n);
  for (std::size_t i = 0; i < n; ++i) {
    f8[i] = i % 7 == 3 ? std::nan("") : static_cast<double>(i) * 0.25 - 1000;
    // The product wraps modulo 2^64 and so spreads over the whole range of int64, with both signs
    // and many values a double must round. The next line does the same for int32 by keeping the
    // low 32 bits.
    i8[i] = static_cast<int64_t>(i * 0x9e3779b97f4a7c15ULL);
    i4[i] = static_cast<int32_t>(static_cast<uint32_t>(i * 2654435761u));
    b1[i] = i % 3 == 0;
  }
  // numpy.save's header for shape (4194313,).
  auto header = [](const char* descr) {
    // The length in this text must equal n; if n changes, so must it, or the files are refused for
    // their size.
    return std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (4194313,), }";
  };
  put("f8.npy", v1_file(header("<f8"), bytes_of(f8)));
  put("i8.npy", v1_file(header("<i8"), bytes_of(i8)));
  put("i4.npy", v1_file(header("<i4"), bytes_of(i4)));
  put("b1.npy", v1_file(header("|b1"), bytes_of(b1)));
  Column got_f8 = read("f8.npy"), got_i8 = read("i8.npy"), got_i4 = read("i4.npy"), got_b1 = read("b1.npy");
  // Mismatches are counted and checked once at the end: a check for each of four million rows
  // would be slow and could print as many failures.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto bit = [&](const Column& c) { return (c.valid[i / 8] >> (i % 8)) & 1; };
    // Compared as bits because every seventh value is a NaN, which never equals itself.
    wrong += std::bit_cast<uint64_t>(got_f8.values[i]) != std::bit_cast<uint64_t>(f8[i]);
    wrong += bit(got_f8) != (i % 7 != 3);
    wrong += got_i8.values[i] != static_cast<double>(i8[i]) || !bit(got_i8);
    wrong += got_i4.values[i] != static_cast<double>(i4[i]) || !bit(got_i4);
    // In a mask a true byte marks a missing row, so the value is 1 exactly where the validity bit
    // is clear.
    wrong += got_b1.values[i] != (i % 3 == 0 ? 1.0 : 0.0) || bit(got_b1) != (i % 3 != 0);
  }
  EXPECT_EQ(wrong, 0u);
  // The last byte's bits past the column are clear.
  EXPECT_EQ(got_i8.valid.back(), 0x01);
}

TEST_F(SharedFolder, WritesTheBytesNumPySaves) {
  struct Case {
    const char* name;
    Dtype dtype;
    std::vector<double> values;
    const std::string& bytes;
  } cases[] = {
      {"f8.npy", Dtype::float64, {0.1, -0.0, std::nan(""), 1e300}, kSavedFloat64},
      {"i8.npy", Dtype::int64, {1, -2, 0x1p53, -0x1p63}, kSavedInt64},
      {"b1.npy", Dtype::bool8, {1, 0, 1}, kSavedBool},
      {"empty.npy", Dtype::float64, {}, kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Values come in as doubles for each dtype and are converted on writing, so the int64 case
    // uses only integers that a double holds exactly, 2^53 and -2^63 among them.
    shared::write_column(*folder_, c.name, c.dtype, c.values);
    EXPECT_EQ(contents(c.name), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path(c.name).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. With 0600 a written file also
    // passes the reader's own rule against files its group or others may write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// The header numpy.save writes for a 2-D array (numpy.lib.format's
// write_array_header_1_0 of the shape): room for the first length to grow.
TEST(NpyHeader, WritesTheHeaderNumPyWritesForTwoDimensions) {
  struct Case {
    std::vector<uint64_t> shape;
    std::string_view dict;
    // Each header comes to 128 bytes, so the spaces shrink as the dict grows: a dict of 59 bytes
    // leaves 128 - 10 - 59 - 1 = 58, and the one with an 11-digit first length has 69 and leaves
    // 48. The 20-digit length is past the int64 range but still fits uint64.
    std::size_t spaces;
  } cases[] = {
      {{2, 3}, "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }", 58},
      {{12345678901, 3}, "{'descr': '<f8', 'fortran_order': False, 'shape': (12345678901, 3), }", 48},
      {{1, 123456789012}, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 123456789012), }", 47},
      {{10000000000000000000u, 2},
       "{'descr': '<f8', 'fortran_order': False, 'shape': (10000000000000000000, 2), }",
       39},
      {{3, 0}, "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 0), }", 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    EXPECT_EQ(npy::header_1_0(Dtype::float64, c.shape),
              saved("\x93NUMPY\x01\x00v\x00"s + std::string(c.dict), c.spaces, ""));
  }
  // One length: the 1-D header.
  const uint64_t four = 4;
  // A shape of one length, given as a span, must take the same form as the overload with a plain
  // count, with the tuple's trailing comma: (4,).
  EXPECT_EQ(npy::header_1_0(Dtype::bool8, std::span<const uint64_t>(&four, 1)), npy::header_1_0(Dtype::bool8, 4));
}

// Chunks handed one after another, as a writer of rows hands them.
std::function<std::span<const unsigned char>()> chunks_of(std::vector<std::string> chunks) {
  // Chunks and position are held through shared pointers because std::function may copy the
  // lambda: the copies then share one position, and the spans handed out stay valid as long as one
  // copy lives.
  auto held = std::make_shared<std::vector<std::string>>(std::move(chunks));
  auto at = std::make_shared<std::size_t>(0);
  return [held, at]() -> std::span<const unsigned char> {
    // An empty span tells the writer that nothing is left. The position stays put, so a further
    // call gets the same answer.
    if (*at == held->size()) return {};
    const std::string& p = (*held)[(*at)++];
    return {reinterpret_cast<const unsigned char*>(p.data()), p.size()};
  };
}

TEST_F(SharedFolder, WritesArraysAsNumPySavesThem) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Dtype dtype;
    std::vector<uint64_t> shape;
    // The chunks need only add up to the shape's bytes in row order. In the int64 case they hold
    // 4, 1 and 1 values for rows of 2, so a chunk may span rows or end within one.
    std::vector<std::string> chunks;
    const std::string& bytes;
  } cases[] = {
      // Row by row.
      {"f8.npy", Dtype::float64, {2, 3},
       {bytes_of(std::vector<double>{1.5, -0.0, 2.0}), bytes_of(std::vector<double>{nan, 1e300, -2.5})},
       kSaved2DFloat64},
      // Int64 as it is held: past 2^53, at both ends.
      {"i8.npy", Dtype::int64, {3, 2},
       {bytes_of(std::vector<int64_t>{1, -2, INT64_MAX, INT64_MIN}),
        bytes_of(std::vector<int64_t>{(int64_t{1} << 53) + 1}), bytes_of(std::vector<int64_t>{7})},
       kSaved2DInt64},
      {"b1.npy", Dtype::bool8, {4}, {std::string("\x01\x00\x01\x01", 4)}, kSavedBools},
      {"empty.npy", Dtype::float64, {0, 3}, {}, kSaved2DEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shared::write_array(*folder_, c.name, c.dtype, c.shape, chunks_of(c.chunks));
    // The bytes are already in the file's form, so int64 values such as 2^53 + 1 must come out
    // exactly, which they could not if they went through doubles as in write_column.
    EXPECT_EQ(contents(c.name), c.bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST_F(SharedFolder, RefusesArraysItMustNotWrite) {
  put("there.npy", kVersion2);
  const std::vector<uint64_t> shape{2, 3};
  // One row of the 2 by 3 shape, 24 of its 48 bytes. Given once, it leaves the file at 128 + 24 =
  // 152 bytes, the byte the short write below is refused at.
  const std::string row = bytes_of(std::vector<double>{1, 2, 3});
  EXPECT_HAS(refusal_of([&] { shared::check_new_file(*folder_, "there.npy"); }),
             "there.npy: a file of that name is already in the shared folder");
  EXPECT_HAS(refusal_of([&] { shared::check_new_file(*folder_, "a/b.npy"); }),
             "a/b.npy: a shared file name holds no '/'");
  // The check by itself must leave nothing behind: the loop at the end of this test expects that
  // new.npy does not exist.
  EXPECT_EQ(refusal_of([&] { shared::check_new_file(*folder_, "new.npy"); }), "(not refused)");
  EXPECT_HAS(refusal_of([&] {
               shared::write_array(*folder_, "there.npy", Dtype::float64, shape, chunks_of({row, row}));
             }),
             "there.npy: a file of that name is already in the shared folder");
  // The refused write must not have touched the file that was there, neither cut it nor removed it
  // with the partial ones.
  EXPECT_EQ(contents("there.npy"), kVersion2);
  // Bytes short of the shape's: refused, the file removed.
  EXPECT_HAS(
      refusal_of([&] { shared::write_array(*folder_, "short.npy", Dtype::float64, shape, chunks_of({row})); }),
      "short.npy: write failed at byte 152");
  // A chunk its source refuses: refused as it is, the file removed.
  auto refused = []() -> std::span<const unsigned char> { refuse_invalid("no more"); };
  // Compared whole and not by a part, so that a file name or other text added to the source's
  // message would be seen.
  EXPECT_EQ(refusal_of([&] { shared::write_array(*folder_, "stopped.npy", Dtype::float64, shape, refused); }),
            "no more");
  for (const char* name : {"short.npy", "stopped.npy", "new.npy"})
    EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
}

// numpy.load reads what the writer wrote (with /usr/bin/python3 and NumPy).
TEST_F(SharedFolder, NumPyLoadsWhatItWrites) {
  const char* python = "/usr/bin/python3";
  // The shell command ends with a status other than 0 when the import fails; its error text is
  // dropped, and the test is skipped rather than failed.
  if (::access(python, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
    GTEST_SKIP() << "no NumPy for /usr/bin/python3";
  // The same number stands in the script's arange and in the expected output, so the three must be
  // changed together.
  const std::size_t n = 1000003;
  std::vector<double> f8(n), i8(n), b1(n);
  for (std::size_t i = 0; i < n; ++i) {
    f8[i] = static_cast<double>(i) / 3;
    // The values are whole multiples of 4096 below 2^53 in size, so the doubles hold them exactly
    // and Python's integer arithmetic gives the same numbers.
    i8[i] = static_cast<double>(i) * 4096 - 0x1p40;
    b1[i] = i % 5 == 0;
  }
  shared::write_column(*folder_, "f8.npy", Dtype::float64, f8);
  shared::write_column(*folder_, "i8.npy", Dtype::int64, i8);
  shared::write_column(*folder_, "b1.npy", Dtype::bool8, b1);
  // Each line: the dtype, the shape and whether every element is the one expected.
  const std::string script =
      "import numpy as np, sys; d = sys.argv[1]; i = np.arange(1000003)\n"
      "for name, want in (('f8', i / 3), ('i8', i * 4096 - 2**40), ('b1', i % 5 == 0)):\n"
      "    a = np.load(d + '/' + name + '.npy')\n"
      "    print(a.dtype.str, a.shape, bool((a == want).all()))\n";
  put("check.py", script);
  std::string command = std::string(python) + " " + path("check.py") + " " + dir_;
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  // A status of 0 means the script ran to its end; an exception in np.load would make it another.
  EXPECT_EQ(::pclose(out), 0);
  EXPECT_EQ(text, "<f8 (1000003,) True\n<i8 (1000003,) True\n|b1 (1000003,) True\n");
}

TEST_F(SharedFolder, RefusesWritesItMustNotMake) {
  put("there.npy", kVersion2);
  struct Case {
    const char* name;
    Dtype dtype;
    std::vector<double> values;
    // A message for an int64 column names the first row that does not fit. 2^63 is a whole number
    // that a double holds, but it is one past the largest int64, so it is refused like 1.5 and
    // NaN.
    const char* refusal;
  } cases[] = {
      {"there.npy", Dtype::float64, {1}, "there.npy: a file of that name is already in the shared folder"},
      {"half.npy", Dtype::int64, {1, 1.5}, "half.npy: row 1 is not an integer in [-2^63, 2^63)"},
      {"top.npy", Dtype::int64, {0x1p63}, "top.npy: row 0 is not an integer"},
      {"nan.npy", Dtype::int64, {0, 0, std::nan("")}, "nan.npy: row 2 is not an integer"},
      {"i4.npy", Dtype::int32, {1}, "i4.npy: int32 columns are not written"},
  };
  for (const Case& c : cases) {
    EXPECT_HAS(refusal_of([&] { shared::write_column(*folder_, c.name, c.dtype, c.values); }), c.refusal);
    // there.npy existed before the call and must stay; for the other names a refusal must leave no
    // file at all, even when the bad row comes after good ones.
    if (std::string(c.name) != "there.npy") {
      EXPECT_FALSE(std::filesystem::exists(path(c.name))) << c.name;
    }
  }
  EXPECT_EQ(contents("there.npy"), kVersion2);
}

// A write the file system stops (here the file size limit, as a full disk
// would) is refused and leaves no partial file.
TEST_F(SharedFolder, RemovesAFileItCouldNotWriteWhole) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with an error that the code under test can report, so this comes before
  // the limit is lowered.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards without privilege.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 10000 values need 80000 bytes and the header 128, far past the 4096 allowed, so the write
  // stops partway through the data.
  std::vector<double> values(10000, 1.0);
  // The refusal is kept and checked only after the limit and the signal handler are restored, so
  // that the test's own output is not held to 4096 bytes.
  std::string refusal = refusal_of([&] { shared::write_column(*folder_, "big.npy", Dtype::float64, values); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  // The system's reason follows the colon and is not compared, as its wording may differ between
  // systems.
  EXPECT_HAS(refusal, "big.npy: write failed at byte 4096: ");
  EXPECT_HAS(refusal, "the partial file was removed");
  EXPECT_FALSE(std::filesystem::exists(path("big.npy")));
}

}  // namespace
}  // namespace vorn::testing
