#include <tavi/phone/iphonehelp.h>

iPhoneHelp::iPhoneHelp(QWidget* parent) : QWidget(parent) { resize(kWidth, kHeight); }

iPhoneHelp::~iPhoneHelp() = default;
