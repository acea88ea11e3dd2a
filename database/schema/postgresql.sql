-- The test database for PostgreSQL, with the same declared types and widths as for SQLite:
-- the program checks them when its queries open (SMALLINT is 16-bit, INTEGER and SERIAL
-- 32-bit, VARCHAR(n) of n characters). The database must be in UTF8, where widths count
-- characters. Names are unquoted, so the server keeps them in lower case and the program's
-- "select * from Employer" and its field names reach them. New tables grant nothing to
-- other roles: grant the workstations' role what it needs, e.g.
--   GRANT SELECT ON Table1, Balls, Refs, Table2 TO testing;
--   GRANT SELECT, INSERT, UPDATE ON Employer TO testing;
--   GRANT USAGE ON SEQUENCE employer_id_seq TO testing;
--   GRANT SELECT ON EmployerVersion, BallsVersion, Table2Version TO testing;

-- One record per respondent. ID is the row key for editing and gives the table its order;
-- the program does not declare it.
CREATE TABLE Employer (
    ID SERIAL PRIMARY KEY,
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

-- Where EmployerKeyRuns is missing (a database made before it), opening the respondents
-- reads every key in order: the primary key's own index holds just those, so Employer needs
-- no second index on ID here.

-- The change mark of Employer. A workstation keeps the keys of its list of respondents across
-- the closing and opening at the start of every run and reads them again only when this
-- counter has moved: after every statement that inserts, updates, deletes or truncates
-- Employer, from any workstation, the trigger writes a new number into its one row. The
-- numbers come from a sequence, which never hands one out twice, not even after a rollback,
-- so an equal number always means an unchanged table. The update holds the row's lock until
-- the writing transaction ends; the program writes in autocommit statements, so the lock
-- lasts microseconds and workstations posting at once are not held up.
--
-- The trigger also keeps, in the session setting testing.employer_version, the run of
-- numbers this session wrote one after another ("first:last", the number before its first
-- write and that of its last one, with no other session's write between): a workstation
-- tells its own posts, whose keys it already holds, from anyone else's changes by it.
--
-- Changes that fire no trigger escape the counter: an administrator disabling the trigger
-- (ALTER TABLE ... DISABLE TRIGGER), or a session with session_replication_role = replica.
-- A workstation may then show stale keys until the program is started again; such
-- maintenance should be done with the program closed. The function runs with its owner's
-- rights, so the workstations' role needs only SELECT on EmployerVersion (for the mark):
--   GRANT SELECT ON EmployerVersion TO testing;
-- A database made before the counter existed still works: its workstations read the keys
-- again at every opening.
CREATE SEQUENCE EmployerVersionNumbers;
CREATE TABLE EmployerVersion (Version BIGINT NOT NULL);
INSERT INTO EmployerVersion (Version) VALUES (0);

CREATE FUNCTION EmployerChanged() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    previous BIGINT;
    fresh BIGINT := nextval('EmployerVersionNumbers');
    own TEXT := coalesce(current_setting('testing.employer_version', true), '');
BEGIN
    SELECT Version INTO previous FROM EmployerVersion FOR UPDATE;
    UPDATE EmployerVersion SET Version = fresh;
    IF own <> '' AND split_part(own, ':', 2) = previous::text THEN
        PERFORM set_config('testing.employer_version', split_part(own, ':', 1) || ':' || fresh,
                           false);
    ELSE
        PERFORM set_config('testing.employer_version', previous || ':' || fresh, false);
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER EmployerVersionMoves AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Employer
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerChanged();
