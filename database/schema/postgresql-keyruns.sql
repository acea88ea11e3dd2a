-- The respondents' keys as runs of consecutive keys, kept by triggers: every key of Employer
-- lies in exactly one run, and a gap lies between any two runs. Opening the respondents, and
-- reading their keys again after another workstation's change, takes the keys from here: a
-- run per gap left by a deleted respondent, where Employer holds a row per respondent. A
-- database made before this table still works (its workstations read every key);
-- testing-db upgrade adds and fills it, testing-db check compares it with the keys. The
-- functions run with their owner's rights; the workstations' role needs only
--   GRANT SELECT ON EmployerKeyRuns TO testing;
-- and reads every key, as before, without it or while a trigger below is disabled.
--
-- Workstations write at once. Every statement that changes Employer first takes the lock of
-- this table that only one transaction holds at a time (EmployerKeyRunsQueue, before any
-- row is written), and keeps it until its transaction ends. Its triggers then read the
-- runs afresh (at READ COMMITTED, each statement of a trigger sees every transaction
-- committed before it), and those are all the changes of the runs: the transaction that
-- held the lock before has committed or rolled back, and no other changes them until this
-- one ends. So the runs move one transaction after another, in the order of the lock, which
-- is the order the transactions commit in. Readers are not held up.
CREATE TABLE EmployerKeyRuns (
    FirstKey BIGINT PRIMARY KEY,
    LastKey BIGINT NOT NULL
);

-- Before a statement: the lock. After a TRUNCATE, which deletes no row one by one: no runs.
CREATE FUNCTION EmployerKeyRunsStatement() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    IF TG_WHEN = 'BEFORE' THEN
        LOCK TABLE EmployerKeyRuns IN SHARE ROW EXCLUSIVE MODE;
    ELSE
        DELETE FROM EmployerKeyRuns;
    END IF;
    RETURN NULL;
END
$$;

-- The keys one statement removed and added, from its transition tables, all at once: the
-- runs that held a removed key are cut around it; the added keys, in runs of their own, are
-- joined with the runs just before and after them. A long statement or transaction (a
-- restore writes a million respondents in one) thus writes each run once per statement,
-- not once per row.
CREATE FUNCTION EmployerKeyRunsFollow() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE
    removed BIGINT[] := '{}';
    added BIGINT[] := '{}';
    replaced BIGINT[];
    firsts BIGINT[];
    lasts BIGINT[];
BEGIN
    IF TG_OP = 'DELETE' THEN
        removed := ARRAY(SELECT ID::BIGINT FROM old_rows);
    ELSIF TG_OP = 'INSERT' THEN
        added := ARRAY(SELECT ID::BIGINT FROM new_rows);
    ELSE
        removed := ARRAY(SELECT ID::BIGINT FROM old_rows EXCEPT SELECT ID FROM new_rows);
        added := ARRAY(SELECT ID::BIGINT FROM new_rows EXCEPT SELECT ID FROM old_rows);
    END IF;
    IF cardinality(removed) > 0 THEN
        WITH hit AS (
            SELECT r.FirstKey, r.LastKey, gone.key
              FROM unnest(removed) AS gone (key)
             CROSS JOIN LATERAL (SELECT FirstKey, LastKey FROM EmployerKeyRuns
                                  WHERE FirstKey <= gone.key
                                  ORDER BY FirstKey DESC LIMIT 1) r
             WHERE r.LastKey >= gone.key),
        pieces AS (
            SELECT coalesce(lag(key) OVER (PARTITION BY FirstKey ORDER BY key) + 1, FirstKey)
                       AS f, key - 1 AS l
              FROM hit
            UNION ALL
            SELECT max(key) + 1, LastKey FROM hit GROUP BY FirstKey, LastKey)
        SELECT ARRAY(SELECT DISTINCT FirstKey FROM hit),
               ARRAY(SELECT f FROM pieces WHERE f <= l ORDER BY f),
               ARRAY(SELECT l FROM pieces WHERE f <= l ORDER BY f)
          INTO replaced, firsts, lasts;
        DELETE FROM EmployerKeyRuns WHERE FirstKey = ANY (replaced);
        INSERT INTO EmployerKeyRuns (FirstKey, LastKey) SELECT * FROM unnest(firsts, lasts);
    END IF;
    IF cardinality(added) > 0 THEN
        WITH own AS (
            SELECT min(key) AS f, max(key) AS l
              FROM (SELECT key, key - row_number() OVER (ORDER BY key) AS island
                      FROM unnest(added) AS came (key)) keys
             GROUP BY island),
        touching AS (
            SELECT r.FirstKey, r.LastKey
              FROM own
             CROSS JOIN LATERAL (SELECT FirstKey, LastKey FROM EmployerKeyRuns
                                  WHERE FirstKey < own.f
                                  ORDER BY FirstKey DESC LIMIT 1) r
             WHERE r.LastKey = own.f - 1
            UNION
            SELECT r.FirstKey, r.LastKey FROM own JOIN EmployerKeyRuns r ON r.FirstKey = own.l + 1),
        parts AS (
            SELECT f, l, f = lag(l) OVER (ORDER BY f) + 1 AS joins
              FROM (SELECT f, l FROM own UNION ALL SELECT FirstKey, LastKey FROM touching) p),
        merged AS (
            SELECT min(f) AS f, max(l) AS l
              FROM (SELECT f, l, sum(CASE WHEN joins THEN 0 ELSE 1 END) OVER (ORDER BY f) AS run
                      FROM parts) numbered
             GROUP BY run)
        SELECT ARRAY(SELECT FirstKey FROM touching),
               ARRAY(SELECT f FROM merged ORDER BY f),
               ARRAY(SELECT l FROM merged ORDER BY f)
          INTO replaced, firsts, lasts;
        DELETE FROM EmployerKeyRuns WHERE FirstKey = ANY (replaced);
        INSERT INTO EmployerKeyRuns (FirstKey, LastKey) SELECT * FROM unnest(firsts, lasts);
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER EmployerKeyRunsQueue BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON Employer
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyRunsStatement();
-- A trigger with transition tables takes one kind of statement.
CREATE TRIGGER EmployerKeyRunsInserted AFTER INSERT ON Employer
    REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyRunsFollow();
CREATE TRIGGER EmployerKeyRunsDeleted AFTER DELETE ON Employer
    REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyRunsFollow();
CREATE TRIGGER EmployerKeyRunsUpdated AFTER UPDATE ON Employer
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyRunsFollow();
CREATE TRIGGER EmployerKeyRunsEmptied AFTER TRUNCATE ON Employer
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyRunsStatement();

