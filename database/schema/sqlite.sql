-- The test database for SQLite. Declared types and widths are part of the contract: the
-- program checks them when its queries open (SMALLINT is 16-bit, INTEGER 32-bit, widths
-- count characters). Text is UTF-8, dates ISO 8601 text, booleans 0 and 1.

-- One record per respondent. ID is the row key for editing; the program does not declare it.
CREATE TABLE Employer (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FIO VARCHAR(60),
    Gender BOOLEAN,
    Birthday DATE,
    Status VARCHAR(60),
    S1 SMALLINT,
    S2 SMALLINT,
    S3 SMALLINT,
    S4 SMALLINT,
    S5 SMALLINT,
    S6 SMALLINT,
    S7 SMALLINT,
    S8 SMALLINT,
    S9 SMALLINT,
    S10 SMALLINT,
    S11 SMALLINT,
    S12 SMALLINT,
    S13 SMALLINT,
    S14 SMALLINT,
    S15 SMALLINT,
    S16 SMALLINT,
    S17 SMALLINT,
    Balls SMALLINT
);

-- The questions and their three answers.
CREATE TABLE Table1 (
    Question INTEGER,
    Label VARCHAR(150),
    A VARCHAR(60),
    B VARCHAR(60),
    C VARCHAR(60)
);

-- The points of each answer.
CREATE TABLE Balls (
    Question SMALLINT,
    Factor INTEGER,
    A1 SMALLINT,
    B1 SMALLINT,
    C1 SMALLINT
);

-- The low-score and high-score conclusion of each scale (Factor is the scale index 0..16).
CREATE TABLE Refs (
    Factor INTEGER,
    Lowest VARCHAR(250),
    Highest VARCHAR(250)
);

-- The description of each scale.
CREATE TABLE Table2 (
    Factor INTEGER,
    Factors VARCHAR(5),
    Description VARCHAR(200)
);

-- Lookups go by number. Not unique: the program takes the first of several rows with one
-- number, and a table with duplicates must still open.
CREATE INDEX Table1Question ON Table1 (Question);
CREATE INDEX BallsQuestion ON Balls (Question);
CREATE INDEX RefsFactor ON Refs (Factor);
CREATE INDEX Table2Factor ON Table2 (Factor);

-- The start of a run finds the respondent's new record again by all its values; the name and
-- the date of birth single it out among hundreds of thousands of respondents.
CREATE INDEX EmployerFIOBirthday ON Employer (FIO, Birthday);

-- Opening the respondents reads every key in order where EmployerKeyRuns is missing (a
-- database made before it). The keys alone, in key order, are a few megabytes where the table
-- itself is a hundred and more: that opening reads them from here.
CREATE INDEX EmployerKey ON Employer (ID);
