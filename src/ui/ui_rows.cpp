// Gives the row gadgets of ui_rows.h their meta-objects.
#include "ui/ui_rows.h"
