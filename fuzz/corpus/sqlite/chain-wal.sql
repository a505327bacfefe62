-- A chain of 40 items in a WAL-mode file (its header says so), and only the
-- complex layout.
PRAGMA page_size = 512;
PRAGMA journal_mode = WAL;
CREATE TABLE menu_tree (menu_id INTEGER, parent_id INTEGER, menu_caption TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO menu_tree SELECT i, i - 1, 'item ' || i FROM n;
PRAGMA wal_checkpoint(TRUNCATE);
