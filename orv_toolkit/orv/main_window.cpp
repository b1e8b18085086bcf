#include "orv/main_window.h"
