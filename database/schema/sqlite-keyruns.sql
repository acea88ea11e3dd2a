-- The respondents' keys as runs of consecutive keys, kept by triggers: every key of Employer
-- lies in exactly one run, and a gap lies between any two runs. Opening the respondents, and
-- reading their keys again after another workstation's change, takes the keys from here: a
-- run per gap left by a deleted respondent, where Employer holds a row per respondent. A
-- database made before this table still works (its workstations read every key);
-- testing-db upgrade adds and fills it, testing-db check compares it with the keys.
CREATE TABLE EmployerKeyRuns (
    FirstKey INTEGER PRIMARY KEY,
    LastKey INTEGER NOT NULL
);

-- Keys come and go through this view, so that one piece of SQL adds a key and one removes
-- it, whatever the change of Employer: a row inserted is a key added, a row deleted a key
-- removed, a key changed both. It holds no rows; its triggers write the runs.
CREATE VIEW EmployerKeyChanges AS SELECT 0 AS ID, 0 AS Added WHERE 0;

-- A key added joins the run that ends just before it, and that run the one that starts just
-- after it; otherwise the run after it starts with it; otherwise it is a run by itself. The
-- run at or before a key is the last one starting at or before it, found by FirstKey alone.
CREATE TRIGGER EmployerKeyAdded INSTEAD OF INSERT ON EmployerKeyChanges WHEN NEW.Added BEGIN
    UPDATE EmployerKeyRuns
       SET LastKey = coalesce((SELECT LastKey FROM EmployerKeyRuns WHERE FirstKey = NEW.ID + 1),
                              NEW.ID)
     WHERE FirstKey = (SELECT FirstKey FROM EmployerKeyRuns WHERE FirstKey < NEW.ID
                       ORDER BY FirstKey DESC LIMIT 1)
       AND LastKey = NEW.ID - 1;
    DELETE FROM EmployerKeyRuns
     WHERE FirstKey = NEW.ID + 1
       AND (SELECT LastKey FROM EmployerKeyRuns WHERE FirstKey < NEW.ID
            ORDER BY FirstKey DESC LIMIT 1) > NEW.ID;
    UPDATE EmployerKeyRuns SET FirstKey = NEW.ID WHERE FirstKey = NEW.ID + 1;
    INSERT INTO EmployerKeyRuns (FirstKey, LastKey)
        SELECT NEW.ID, NEW.ID
         WHERE coalesce((SELECT LastKey FROM EmployerKeyRuns WHERE FirstKey <= NEW.ID
                         ORDER BY FirstKey DESC LIMIT 1), NEW.ID - 1) < NEW.ID;
END;

-- A key removed splits its run: the keys after it become a run of their own, and the run
-- ends before it, or goes when it started with it.
CREATE TRIGGER EmployerKeyRemoved INSTEAD OF INSERT ON EmployerKeyChanges WHEN NOT NEW.Added
BEGIN
    INSERT INTO EmployerKeyRuns (FirstKey, LastKey)
        SELECT NEW.ID + 1, LastKey
          FROM (SELECT LastKey FROM EmployerKeyRuns WHERE FirstKey <= NEW.ID
                ORDER BY FirstKey DESC LIMIT 1)
         WHERE LastKey > NEW.ID;
    UPDATE EmployerKeyRuns SET LastKey = NEW.ID - 1
     WHERE FirstKey = (SELECT FirstKey FROM EmployerKeyRuns WHERE FirstKey < NEW.ID
                       ORDER BY FirstKey DESC LIMIT 1)
       AND LastKey >= NEW.ID;
    DELETE FROM EmployerKeyRuns WHERE FirstKey = NEW.ID;
END;

CREATE TRIGGER EmployerKeyRunsInsert AFTER INSERT ON Employer BEGIN
    INSERT INTO EmployerKeyChanges (ID, Added) VALUES (NEW.ID, 1);
END;
CREATE TRIGGER EmployerKeyRunsDelete AFTER DELETE ON Employer BEGIN
    INSERT INTO EmployerKeyChanges (ID, Added) VALUES (OLD.ID, 0);
END;
CREATE TRIGGER EmployerKeyRunsUpdate AFTER UPDATE OF ID ON Employer WHEN OLD.ID <> NEW.ID BEGIN
    INSERT INTO EmployerKeyChanges (ID, Added) VALUES (OLD.ID, 0);
    INSERT INTO EmployerKeyChanges (ID, Added) VALUES (NEW.ID, 1);
END;

