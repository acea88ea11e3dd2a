-- The record of each run, beside the five tables the questionnaire uses. A database made
-- before these tables still works without them; testing-db upgrade adds them.

-- One row per started run: the Employer record it appended, when it started and when it
-- finished (empty while it has not), as ISO 8601 text with the offset from UTC, e.g.
-- 2026-12-22T09:41:05+03:00.
CREATE TABLE Runs (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Employer INTEGER NOT NULL,
    Started TEXT NOT NULL,
    Finished TEXT
);
CREATE INDEX RunsEmployer ON Runs (Employer);

-- The chosen answer (1, 2 or 3) to each question of a finished run, written with its scores,
-- and the seconds from the question being shown to its answer, to the millisecond (empty for
-- answers recorded before they were kept; upgrade adds the column to an older Answers).
CREATE TABLE Answers (
    Run INTEGER NOT NULL,
    Question SMALLINT NOT NULL,
    Choice SMALLINT NOT NULL CHECK (Choice BETWEEN 1 AND 3),
    Seconds REAL CHECK (Seconds >= 0),
    PRIMARY KEY (Run, Question)
);
