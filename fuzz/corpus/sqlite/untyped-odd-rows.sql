-- Columns without types or keys, in insertion order: children before their
-- parents, orphans, a cycle, duplicate ids, NULLs and values of every type.
PRAGMA page_size = 512;
CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);
CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);
INSERT INTO MENU VALUES (30, 20, 'deep', 1), (20, 10, 'mid', 1), (10, 0, 'top', 1), (40, 99, 'orphan', 1),
  (50, 60, 'cycle a', 1), (60, 50, 'cycle b', 1), (10, 0, 'again', 2), (11, 0, NULL, 3), (NULL, 0, 'no id', 4),
  (12, NULL, 'no parent', 5), ('13', 0, 'text id', 6), (14.5, 0, 'real id', 7), (x'0f', 0, 'blob id', 8),
  (2147483648, 0, 'too big', 9), (-1, 0, 'negative', 10), (15, 0, x'c3a9e282ac', 11), (16, 15, 'child', 1);
INSERT INTO menu_tree SELECT MENU_ID, PARENT_MENU_ID, NAME FROM MENU;
