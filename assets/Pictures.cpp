/*
 * Builds pixmaps and icons from XPM pictures in Qt resources; call only once the application
 * object exists. A missing resource yields a null pixmap.
 */
#include "assets/Pictures.h"

QPixmap SplashPicture() {
    return QPixmap(":/assets/splash.xpm");
}

QPixmap IconPicture() {
    return QPixmap(":/assets/icon.xpm");
}

QIcon ProgramIcon() {
    return QIcon(IconPicture());
}

QPixmap ApplicationPicture() {
    return QPixmap(":/assets/application.xpm");
}

QIcon ApplicationIcon() {
    return QIcon(ApplicationPicture());
}
