-- The record of each run, beside the five tables the questionnaire uses. A database made
-- before these tables still works without them; testing-db upgrade adds them. The
-- workstations' role needs:
--   GRANT SELECT, INSERT, UPDATE, DELETE ON Runs, Answers TO testing;
--   GRANT USAGE ON SEQUENCE runs_id_seq TO testing;
--   GRANT DELETE ON Employer TO testing;  -- to delete respondents in the results view

-- One row per started run: the Employer record it appended, when it started and when it
-- finished (empty while it has not).
CREATE TABLE Runs (
    ID SERIAL PRIMARY KEY,
    Employer INTEGER NOT NULL,
    Started TIMESTAMPTZ NOT NULL,
    Finished TIMESTAMPTZ
);
CREATE INDEX RunsEmployer ON Runs (Employer);

-- The chosen answer (1, 2 or 3) to each question of a finished run, written with its scores,
-- and the seconds from the question being shown to its answer, to the millisecond (empty for
-- answers recorded before they were kept; upgrade adds the column to an older Answers).
CREATE TABLE Answers (
    Run INTEGER NOT NULL,
    Question SMALLINT NOT NULL,
    Choice SMALLINT NOT NULL CHECK (Choice BETWEEN 1 AND 3),
    Seconds DOUBLE PRECISION CHECK (Seconds >= 0),
    PRIMARY KEY (Run, Question)
);
