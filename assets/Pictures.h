#pragma once

#include <QIcon>
#include <QPixmap>

// The splash window's picture: 241 x 145, 256 colours, a night sky over a city with a globe.
QPixmap SplashPicture();
// The windows' icon picture: 32 x 32, 16 colours, three check boxes beside a question mark.
QPixmap IconPicture();
// The same picture as a window icon.
QIcon ProgramIcon();
// The program's own picture, on its task-bar button and its menu entry: 32 x 32, 16 colours,
// a sheet with a profile of blue bars; not the windows' icon.
QPixmap ApplicationPicture();
QIcon ApplicationIcon();
