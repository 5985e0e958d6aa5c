#pragma once

#include <QIcon>

// The upgrade window's image list (ImageList1), painted in code. Positions in use: 0 open file,
// 2 exit, 4 verify with a file imported, 5 verify without one, 8 program device. Any other
// position gives an empty icon.
namespace upgrade_pictures {
constexpr int OpenFile = 0;
constexpr int Exit = 2;
constexpr int VerifyReady = 4;
constexpr int VerifyNoFile = 5;
constexpr int ProgramDevice = 8;
constexpr int PixelSize = 32;

QIcon picture(int index);
} // namespace upgrade_pictures
