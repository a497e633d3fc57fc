// The scroll bar of the boxes' text areas (the message box and the welcome
// box look alike).
#pragma once

inline constexpr char kBoxScrollBarRules[] =
    "QScrollBar:vertical{border: 0px; background: black; width: 15px; margin: 0px}"
    "QScrollBar::handle:vertical{background: cornsilk; min-height: 20px}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0px}";
