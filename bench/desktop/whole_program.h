// The whole desktop program beside an empty QML window started the same way:
// each under Xvfb with the software scene graph, in a network namespace of
// its own, timed from the start to the X server's MapNotify of its window,
// and its memory read from /proc after it has sat idle.
#pragma once

#include <string>

namespace ravu::bench {

struct WholeProgramOptions {
  std::string self;           // this benchmark, for the cases it runs itself
  std::string program;        // the built ravu-connect
  std::string core;           // the built ravucore
  std::string stand_in_core;  // the tests' stand-in core script
  std::string floor;          // the empty-window program
  int screen_width = 1920;
  int screen_height = 1080;
  int rounds = 9;
};

// Prints the figures, their floors and aims, and the breakdown.
void run_whole_program(const WholeProgramOptions &options);

}  // namespace ravu::bench
