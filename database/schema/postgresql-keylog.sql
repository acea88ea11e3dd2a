-- The latest changes of Employer's keys, oldest first, kept by triggers beside the runs of
-- the keys: a workstation that has read the runs reads, after another's change, only the
-- changes after the newest one it had seen (by Seq), instead of every run again. Only the
-- last thousand are kept; a workstation further behind reads the runs again, and so does
-- one that meets a row without a key after its own (the log started afresh, as after a
-- TRUNCATE). A database made before this table still works (its workstations read every
-- run after every change elsewhere); testing-db upgrade adds it. The function runs with its
-- owner's rights; the workstations' role needs only
--   GRANT SELECT ON EmployerKeyLog TO testing;
-- and reads every run after another's change, as before, without it or while a trigger
-- below is disabled.
--
-- The rows are written under the lock of EmployerKeyRuns that every statement changing
-- Employer takes first and keeps until its transaction ends: their Seq is handed out in
-- the order the transactions commit in, so a reader never meets a smaller Seq later.
CREATE TABLE EmployerKeyLog (
    Seq BIGSERIAL PRIMARY KEY,
    ID BIGINT,
    Added BOOLEAN
);
INSERT INTO EmployerKeyLog (ID, Added) VALUES (NULL, NULL);

CREATE FUNCTION EmployerKeyLogFollow() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        DELETE FROM EmployerKeyLog;
        INSERT INTO EmployerKeyLog (ID, Added) VALUES (NULL, NULL);
        RETURN NULL;
    ELSIF TG_OP = 'DELETE' THEN
        INSERT INTO EmployerKeyLog (ID, Added) SELECT ID, false FROM old_rows ORDER BY ID;
    ELSIF TG_OP = 'INSERT' THEN
        INSERT INTO EmployerKeyLog (ID, Added) SELECT ID, true FROM new_rows ORDER BY ID;
    ELSE
        INSERT INTO EmployerKeyLog (ID, Added)
            SELECT ID, false FROM (SELECT ID FROM old_rows EXCEPT SELECT ID FROM new_rows) gone
            ORDER BY ID;
        INSERT INTO EmployerKeyLog (ID, Added)
            SELECT ID, true FROM (SELECT ID FROM new_rows EXCEPT SELECT ID FROM old_rows) came
            ORDER BY ID;
    END IF;
    DELETE FROM EmployerKeyLog WHERE Seq <= (SELECT max(Seq) FROM EmployerKeyLog) - 1000;
    RETURN NULL;
END
$$;

-- A trigger with transition tables takes one kind of statement.
CREATE TRIGGER EmployerKeyLogInserted AFTER INSERT ON Employer
    REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyLogFollow();
CREATE TRIGGER EmployerKeyLogDeleted AFTER DELETE ON Employer
    REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyLogFollow();
CREATE TRIGGER EmployerKeyLogUpdated AFTER UPDATE ON Employer
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyLogFollow();
CREATE TRIGGER EmployerKeyLogEmptied AFTER TRUNCATE ON Employer
    FOR EACH STATEMENT EXECUTE FUNCTION EmployerKeyLogFollow();
