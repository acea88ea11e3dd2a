#pragma once

#include <QDate>
#include <QString>

// A date as the command line gives it: dd.mm.yyyy or yyyy-mm-dd; null when it is neither.
QDate ParseCommandDate(const QString& text);
