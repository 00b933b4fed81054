<?php
/**
 * Settings of post_test.php, the checker script Vigilo asks about topics.
 *
 * Keep this file next to post_test.php. It is a PHP file so that the web
 * server runs it (which prints nothing) instead of showing the password.
 * Give the database user the right to read the topics table and nothing else.
 *
 * This sample reads a MySQL table `topics` with the columns number, title,
 * replies and visible; change the data source to yours, and adapt the two
 * queries below to the forum's own tables and columns.
 */

return [
    // PDO data source name, user and password of the forum's database. Examples:
    //   'mysql:host=localhost;dbname=forum;charset=utf8mb4'
    //   'pgsql:host=localhost;dbname=forum'
    //   'sqlite:/var/lib/forum/forum.db'
    'dsn' => 'mysql:host=localhost;dbname=forum;charset=utf8mb4',
    'username' => 'vigilo_reader',
    'password' => 'change-me',

    // true: each PHP worker keeps its database connection from one request to
    // the next (PDO's persistent connections), which a busy checker needs.
    // Count one connection per PHP worker against the database's limit; false
    // connects anew for every request.
    'persistent' => true,

    // The encoding the database hands texts out in, by mbstring's names:
    // 'UTF-8' for a utf8mb4 connection, 'Windows-1251' for an old cp1251 forum.
    // The titles are converted from it to Windows-1251 for Vigilo.
    'db_charset' => 'UTF-8',

    // true when the forum stores titles with HTML entities (&quot; &amp; &#1055;),
    // as many forum engines do: they are decoded, since Vigilo shows plain text.
    'title_is_html' => false,

    // The two queries. :topic is the topic number, bound as an integer; write it
    // only as :topic. Each query gives one row with one column, or no row when
    // there is no such topic (or it is hidden: leave hidden topics out here).
    // The count is the number of replies, not counting the topic's first post.
    // Adapt these two queries to the forum's own tables.
    'count_query' => 'SELECT replies FROM topics WHERE number = :topic AND visible = 1',
    'name_query' => 'SELECT title FROM topics WHERE number = :topic AND visible = 1',

    // The names Vigilo uses in its requests: its settings "Get-переменная поста
    // для скрипта-чекера", "Ключ для получения количества ответов" and "Ключ для
    // получения имени поста". These are Vigilo's defaults.
    'topic_variable' => 'post_id',
    'count_key' => 'how_many',
    'name_key' => 'name',
];
