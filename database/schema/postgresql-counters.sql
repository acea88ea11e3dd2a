-- The change marks of Balls and Table2, moved as Employer's is (postgresql.sql), one
-- function for both: every start of a run checks the points and every record shown in the
-- results view takes the scales' descriptions, and a workstation reads them again only when
-- another has changed them. The workstations' role needs SELECT on BallsVersion and
-- Table2Version; a database made before them reads both every time until testing-db
-- upgrade adds them.
CREATE SEQUENCE BallsVersionNumbers;
CREATE TABLE BallsVersion (Version BIGINT NOT NULL);
INSERT INTO BallsVersion (Version) VALUES (0);
CREATE SEQUENCE Table2VersionNumbers;
CREATE TABLE Table2Version (Version BIGINT NOT NULL);
INSERT INTO Table2Version (Version) VALUES (0);

-- The counter of the table the trigger fires on: <table>Version, its numbers from
-- <table>VersionNumbers, this session's run in the setting testing.<table>_version. Its
-- statements are made at each firing; Employer, written at every start of a run, has a
-- function of its own (postgresql.sql) whose statements are planned once.
CREATE OR REPLACE FUNCTION TableChanged() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    counter TEXT := lower(TG_TABLE_NAME) || 'version';
    setting TEXT := 'testing.' || lower(TG_TABLE_NAME) || '_version';
    previous BIGINT;
    fresh BIGINT := nextval(quote_ident(counter || 'numbers'));
    own TEXT := coalesce(current_setting(setting, true), '');
BEGIN
    EXECUTE format('SELECT Version FROM %I FOR UPDATE', counter) INTO previous;
    EXECUTE format('UPDATE %I SET Version = $1', counter) USING fresh;
    IF own <> '' AND split_part(own, ':', 2) = previous::text THEN
        PERFORM set_config(setting, split_part(own, ':', 1) || ':' || fresh, false);
    ELSE
        PERFORM set_config(setting, previous || ':' || fresh, false);
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER BallsVersionMoves AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Balls
    FOR EACH STATEMENT EXECUTE FUNCTION TableChanged();
CREATE TRIGGER Table2VersionMoves AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Table2
    FOR EACH STATEMENT EXECUTE FUNCTION TableChanged();
