// Draws one still placeholder picture of a picture list (picturelist.h):
// a coloured shape for its kind with its caption and labels in white, each
// text shrunk until it fits its place. Movies are drawn by the tool itself.
#pragma once

#include "picturelist.h"

#include <QImage>

QImage DrawPicture(const PictureSpec& spec);
