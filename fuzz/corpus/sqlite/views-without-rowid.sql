-- The simple layout as a view, the complex one as a table without rowid.
PRAGMA page_size = 512;
CREATE TABLE items (id INTEGER PRIMARY KEY, parent INTEGER, label TEXT, pos INTEGER);
INSERT INTO items VALUES (1, 0, 'a', 1), (2, 1, 'b', 1), (3, 1, 'c', 2), (4, 3, 'd', 1), (5, 0, 'e', 2);
CREATE VIEW MENU AS SELECT id AS MENU_ID, parent AS PARENT_MENU_ID, label AS NAME, pos AS SEQNO FROM items;
CREATE TABLE menu_tree (menu_id INTEGER PRIMARY KEY, parent_id INTEGER, menu_caption TEXT) WITHOUT ROWID;
INSERT INTO menu_tree SELECT id, parent, label FROM items;
