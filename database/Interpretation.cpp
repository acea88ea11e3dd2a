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
    name = name.simplified();
    return name.isEmpty() ? code : name;
}

std::vector<TScaleText> InterpretScores(TDataSet& refs, TDataSet& descriptions,
                                        const std::function<int(int)>& score,
                                        const std::function<void(int)>& missingConclusion) {
    std::vector<TScaleText> scales;
    for (int k = 0; k < ScaleCount; ++k) {
        if (!refs.Locate(QStringLiteral("Factor"), k)) {
            scales.clear();
            missingConclusion(k);
            continue;
        }
        const QString conclusion = score(k) < FactorThresholds[k] ? QStringLiteral("Lowest")
                                                                  : QStringLiteral("Highest");
        TScaleText scale;
        scale.Index = k;
        scale.HasDescription = !descriptions.IsEmpty();
        scale.Description = descriptions.FieldByName(QStringLiteral("Description"))->AsString();
        scale.Conclusion = refs.FieldByName(conclusion)->AsString();
        scales.push_back(scale);
    }
    return scales;
}

QString InterpretationText(const std::vector<TScaleText>& scales) {
    QString text;
    for (const TScaleText& scale : scales) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += scale.Description + QStringLiteral("\r\n") + scale.Conclusion;
    }
    return text;
}
