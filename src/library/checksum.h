// Checksums and check digits over lists of Int.
//
// What callers rely on:
// - The byte checksums (adler32, fletcher16, xor_checksum, internet_checksum)
//   read each element's low 8 bits (256 is byte 0, -1 is byte 255).
// - The digit schemes (luhn_*, isbn*_check) use each element unchanged as a
//   digit, without a range check; sums wrap in 64 bits. verhoeff_check maps
//   every value other than 0..8 to the column of 9.
// - modular_sum wraps its sum in 64 bits and answers the floored remainder;
//   modulus -1 gives 0, and modulus 0 is refused (vorn::fail).
// - Nothing else here fails; nothing allocates or reads past the list.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::checksum {

int64_t adler32(const std::vector<int64_t>& bytes);
int64_t fletcher16(const std::vector<int64_t>& bytes);
bool luhn_check(const std::vector<int64_t>& digits);
int64_t luhn_checksum(const std::vector<int64_t>& payload);
bool isbn10_check(const std::vector<int64_t>& digits);
bool isbn13_check(const std::vector<int64_t>& digits);
int64_t xor_checksum(const std::vector<int64_t>& bytes);
int64_t modular_sum(const std::vector<int64_t>& values, int64_t modulus);
int64_t parity_bit(const std::vector<int64_t>& values);
int64_t internet_checksum(const std::vector<int64_t>& bytes);
bool verhoeff_check(const std::vector<int64_t>& digits);

}  // namespace vorn::lib::checksum
