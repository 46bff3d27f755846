// Writing a benchmark's inputs as raw native-endian arrays for the peer
// script to read back (numpy.fromfile).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

template <class T>
bool write_raw(const std::string& path, const std::vector<T>& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(v.data(), sizeof(T), v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}
