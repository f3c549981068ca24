#include "ui/UI/ThemeColors.h"
