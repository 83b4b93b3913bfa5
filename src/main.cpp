#include "app/startup.h"

int main() { return ravu::desktop::gui_main(); }
