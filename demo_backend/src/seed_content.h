#pragma once

#include "media.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvan::backend {

// The demo course: the school drives on the left, as at home.

struct SeedQuestion
{
    QString text;
    Sign image = Sign::None;
    QStringList answers;
    int correctIndex = 0;
};

struct SeedExam
{
    QString title;
    QString description;
    int durationMinutes = 10;
    QList<SeedQuestion> questions;
};

struct SeedTutorial
{
    QString title;
    std::optional<QString> description;
    QString category;
    // Empty when the tutorial has no document yet.
    QString pdfName;
    // Whether the list shows the document as a full URL or as a path on this server.
    bool absoluteUrl = false;
    TutorialDocument document;
};

struct SeedLearner
{
    QString phoneNumber;
    QString firstName;
    QString lastName;
    QString password;
    QString signInToken;
    bool active = false;
};

QList<SeedExam> seedExams();
QList<SeedTutorial> seedTutorials();
QList<SeedLearner> seedLearners();

} // namespace qorvan::backend
