/*
 * Turns the scores of the scales into the text of a respondent's results. ReadScaleTexts copies
 * the conclusions and descriptions out of the two data sets, InterpretScores picks one conclusion
 * per scale by its score, and InterpretationText joins what was picked. The copied texts hold
 * nothing of a respondent, so one reading can serve many calls of InterpretScores.
 */
#include "database/Interpretation.h"

const int FactorThresholds[ScaleCount] = {7, 9, 5, 8, 6, 6, 8, 8, 8, 5, 7, 6, 6, 8, 6, 7, 7};

const char* const ScaleTitles[ScaleCount] = {"MD", "A", "B", "C",  "E",  "F",  "G",  "H", "I",
                                             "L",  "M", "N", "O", "Q1", "Q2", "Q3", "Q4"};

QString ScaleName(int index, const QString& description) {
    const QString code = QString::fromLatin1(ScaleTitles[index]);
    const qsizetype colon = description.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return code;
    QString name = description.left(colon);
    name.remove(QStringLiteral("(%1)").arg(code), Qt::CaseInsensitive);
    // Closes the gap the removed code leaves: "Name (A)" has become "Name " with a trailing space.
    name = name.simplified();
    return name.isEmpty() ? code : name;
}

std::vector<TScaleTexts> ReadScaleTexts(TDataSet& refs, TDataSet& descriptions) {
    std::vector<TScaleTexts> texts(ScaleCount);
    for (int k = 0; k < ScaleCount; ++k) {
        TScaleTexts& scale = texts[size_t(k)];
        scale.HasConclusion = refs.Locate(QStringLiteral("Factor"), k);
        if (!scale.HasConclusion)
            continue;
        scale.Lowest = refs.FieldByName(QStringLiteral("Lowest"))->AsString();
        scale.Highest = refs.FieldByName(QStringLiteral("Highest"))->AsString();
        scale.HasDescription = !descriptions.IsEmpty();
        scale.Description = descriptions.FieldByName(QStringLiteral("Description"))->AsString();
    }
    return texts;
}

std::vector<TScaleText> InterpretScores(const std::vector<TScaleTexts>& texts,
                                        const std::function<int(int)>& score,
                                        const std::function<void(int)>& missingConclusion) {
    std::vector<TScaleText> scales;
    // A texts vector shorter than ScaleCount ends the loop early, without a call of
    // missingConclusion.
    for (int k = 0; k < ScaleCount && k < int(texts.size()); ++k) {
        const TScaleTexts& found = texts[size_t(k)];
        if (!found.HasConclusion) {
            // With scale 5 missing, the result starts at scale 6, so a place in the vector is not
            // a scale index: use Index.
            scales.clear();
            missingConclusion(k);
            continue;
        }
        TScaleText scale;
        scale.Index = k;
        scale.HasDescription = found.HasDescription;
        scale.Description = found.Description;
        // A score equal to the threshold takes Highest: at scale 0, 6 gives Lowest and 7 gives
        // Highest.
        scale.Conclusion = score(k) < FactorThresholds[k] ? found.Lowest : found.Highest;
        scales.push_back(scale);
    }
    return scales;
}

QString InterpretationText(const std::vector<TScaleText>& scales) {
    QString text;
    qsizetype length = 0;
    // The 4 is two CR LF pairs per scale, 2 characters more than needed in total, as the first
    // scale has none before it.
    for (const TScaleText& scale : scales)
        length += scale.Description.size() + scale.Conclusion.size() + 4;
    text.reserve(length);
    for (const TScaleText& scale : scales) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += scale.Description + QStringLiteral("\r\n") + scale.Conclusion;
    }
    return text;
}
