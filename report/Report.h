#pragma once

#include "report/ReportData.h"

#include <QDate>
#include <QPainter>
#include <QString>
#include <functional>

class QIODevice;
class QPagedPaintDevice;

// What the report's head and foot say of where it was made, from the [Report] section of
// report.ini in the program's config folder (UTF-8): organisation= and psychologist=. A line
// that is not there prints nothing.
struct TReportSettings {
    QString Organisation;
    QString Psychologist;
};
QString ReportSettingsFile(); // $XDG_CONFIG_HOME/testing/report.ini
// Empty settings when there is no such file; throws Exception, naming the file and the line,
// for one that cannot be read.
TReportSettings ReadReportSettings();

// The printed report of respondents, one after another, each from a new page: A4 portrait,
// the page number, the respondent and the date of printing at the foot of every page, the
// organisation and the psychologist of the report's settings (read when the document starts)
// at the head, a line for the signature at the end. The
// same drawing serves a printer and a PDF file. Every stored text is drawn as plain text.
class TReportDocument {
public:
    // Sets the device to A4 portrait and starts drawing on it; throws Exception when the device
    // cannot be drawn on (a printer that cannot be opened).
    TReportDocument(QPagedPaintDevice& device, const QDate& printed = QDate::currentDate());
    TReportDocument(const TReportDocument&) = delete;
    TReportDocument& operator=(const TReportDocument&) = delete;
    ~TReportDocument();

    void Add(const TRespondentReport& report);
    // Ends the document; throws Exception when the device reports a failure.
    void Finish();

private:
    class TLayout;
    qreal NamesHeight(TLayout& page, const TRespondentReport& report) const;
    qreal ChartHeight(TLayout& page, const TRespondentReport& report) const;
    void DrawChart(TLayout& page, const TRespondentReport& report);
    void DrawProtocol(TLayout& page, const TRespondentReport& report);
    void DrawSignature(TLayout& page);
    QPagedPaintDevice& device_;
    QPainter painter_;
    QDate printed_;
    TReportSettings settings_;
    int page_ = 0;
};

// Writes one PDF document of the reports that next() gives one at a time (false after the
// last) into device. Throws Exception with the reason, also when next() gives none.
void WriteReportPdf(QIODevice& device, const std::function<bool(TRespondentReport&)>& next,
                    const QDate& printed = QDate::currentDate());
// The same into a file, written under a temporary name beside it and renamed over path only
// when complete: a failure leaves no file behind and any earlier one as it was.
void WriteReportPdf(const QString& path, const std::function<bool(TRespondentReport&)>& next,
                    const QDate& printed = QDate::currentDate());

// The title of a respondent's report: «Результаты тестирования: <ФИО>», for the PDF's title and
// a printer's job.
QString ReportTitle(const TRespondentReport& report);

// The respondent's age in whole years on a day.
int AgeOn(const QDate& birthday, const QDate& day);
