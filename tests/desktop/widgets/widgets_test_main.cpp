// Qt Quick Test runner for the shared widgets: loads Inter explicitly (so that
// measured text sizes do not depend on the machine's fallback font), makes the
// module reachable, and lets tests step the animation clock by hand.
#include <QtQuickTest/quicktest.h>

#include "quick_runner.h"

namespace {

class Setup : public ravu::desktop::test::QuickRunnerSetup {
 public:
  Setup()
      : QuickRunnerSetup(
            {.output_name = QStringLiteral("galleryPngPath"), .output_path = QStringLiteral(RAVU_GALLERY_PNG)}) {}
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(widgets, Setup)
