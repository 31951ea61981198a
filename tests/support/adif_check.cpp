// adif_check: reads an ADIF file on standard input with the tests' ADIF 3 reader and prints
// one line per record (its fields as NAME=data, in name order), or the broken rule and
// status 1. The shell tests use it on what the programs wrote.
#include <iostream>
#include <iterator>
#include <string>

#include "adif_reader.h"

int main() {
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  try {
    const auto file = testing_support::ReadAdif(text);
    std::cout << (file.hasHeader ? "header" : "no header");
    for (const auto& [name, data] : file.header) std::cout << ' ' << name << '=' << data;
    std::cout << '\n';
    for (const auto& record : file.records) {
      const char* sep = "";
      for (const auto& [name, data] : record) {
        std::cout << sep << name << '=' << data;
        sep = " ";
      }
      std::cout << '\n';
    }
  } catch (const std::exception& e) {
    std::cerr << "adif_check: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
