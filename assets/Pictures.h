#pragma once

#include <QIcon>
#include <QPixmap>

// The splash window's picture: 241 x 145, 256 colours, a night sky over a city with a globe.
QPixmap SplashPicture();
// The program's icon picture: 32 x 32, 16 colours, three check boxes beside a question mark.
QPixmap IconPicture();
// The same picture as a window and task-bar icon.
QIcon ProgramIcon();
