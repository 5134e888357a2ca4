#pragma once
#include <QIcon>

// The toolbar's image list, drawn by the program itself (crisp at any scale).
// Index: 0 exit, 1 open file, 2 save picture, 3 calibration, 4 chart, 5 information, 6 clipboard.
QIcon ToolbarIcon(int index);
