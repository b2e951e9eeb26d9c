#pragma once
// The brand mark for the tray: a blue rounded square crossed by a white pen stroke, drawn at run
// time at any size.

#include "platform/tray.h"

namespace scorvel::lib {

platform::TrayIconImage draw_brand_icon(int size = 64);

}  // namespace scorvel::lib
