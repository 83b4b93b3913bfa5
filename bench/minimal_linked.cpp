// The floor for the idle-memory benchmark: linked with the core's libraries,
// touches a little of each, then waits for the end of input.
#include <cstdio>

#include <curl/curl.h>

#include "ravu/unicode.h"

int main() {
  curl_version_info(CURLVERSION_NOW);
  volatile bool ok = ravu::unicode::is_valid_utf8("x");
  (void)ok;
  int c;
  while ((c = std::getchar()) != EOF) {
  }
}
