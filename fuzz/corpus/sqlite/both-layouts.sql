-- A small menu in both layouts, with the indexes the sample menu has.
PRAGMA page_size = 512;
CREATE TABLE MENU (MENU_ID INTEGER NOT NULL PRIMARY KEY, PARENT_MENU_ID INTEGER NOT NULL, NAME TEXT, SEQNO INTEGER NOT NULL);
CREATE TABLE menu_tree (menu_id INTEGER NOT NULL PRIMARY KEY, parent_id INTEGER NOT NULL, menu_caption TEXT);
CREATE INDEX MENU_PARENT ON MENU(PARENT_MENU_ID);
CREATE INDEX menu_tree_parent ON menu_tree(parent_id);
INSERT INTO MENU VALUES (1, 0, 'File', 1), (2, 0, 'Edit', 2), (3, 1, 'Open...', 1), (4, 1, 'Save', 2),
  (5, 2, 'Undo', 1), (6, 4, 'Save As...', 1), (7, 6, 'Copy', 1), (8, 0, 'Help', 3);
INSERT INTO menu_tree VALUES (1, 0, 'File'), (2, 0, 'Edit'), (3, 1, 'Open...'), (4, 1, 'Save'),
  (5, 2, 'Undo'), (6, 4, 'Save As...'), (7, 6, 'Copy'), (8, 0, 'Help');
