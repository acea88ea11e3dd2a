-- The latest changes of Employer's keys, oldest first, kept by triggers beside the runs of
-- the keys: a workstation that has read the runs reads, after another's change, only the
-- changes after the newest one it had seen (by Seq), instead of every run again. Only the
-- last thousand are kept; a workstation further behind reads the runs again, and so does
-- one that meets a row without a key after its own (the log started afresh). A database
-- made before this table still works (its workstations read every run after every change
-- elsewhere); testing-db upgrade adds it.
CREATE TABLE EmployerKeyLog (
    Seq INTEGER PRIMARY KEY AUTOINCREMENT,
    ID INTEGER,
    Added BOOLEAN
);
INSERT INTO EmployerKeyLog (ID, Added) VALUES (NULL, NULL);

-- Beside the triggers that write the runs, on the same view of keys added and removed.
CREATE TRIGGER EmployerKeyLogged INSTEAD OF INSERT ON EmployerKeyChanges BEGIN
    INSERT INTO EmployerKeyLog (ID, Added) VALUES (NEW.ID, NEW.Added);
    DELETE FROM EmployerKeyLog WHERE Seq <= last_insert_rowid() - 1000;
END;
