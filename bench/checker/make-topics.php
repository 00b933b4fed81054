<?php
/**
 * Makes the table that the checker's sample settings read, `topics` with the
 * columns number, title, replies and visible, holding topics 1 to N:
 *
 *   title    "Тема №n" (UTF-8)
 *   replies  n * 7919 mod 1000
 *   visible  0 for every hundredth topic (n divisible by 100), 1 otherwise
 *
 * Usage: php make-topics.php DSN USER PASSWORD N
 * An existing table of that name is replaced.
 */

declare(strict_types=1);

[$script, $dsn, $user, $password, $count] = $argv + [null, null, null, null, null];
if ($count === null || preg_match('/^[0-9]+$/D', $count) !== 1) {
    fwrite(STDERR, "usage: php make-topics.php DSN USER PASSWORD N\n");
    exit(2);
}
$count = (int) $count;

$db = new PDO($dsn, $user === '' ? null : $user, $password === '' ? null : $password,
    [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$mysql = $db->getAttribute(PDO::ATTR_DRIVER_NAME) === 'mysql';
$db->exec('DROP TABLE IF EXISTS topics');
// The number is the primary key: each checker question is one indexed lookup.
$db->exec($mysql
    ? 'CREATE TABLE topics (number INT UNSIGNED PRIMARY KEY, title VARCHAR(255) NOT NULL,
                            replies INT UNSIGNED NOT NULL, visible TINYINT NOT NULL)
       ENGINE=InnoDB DEFAULT CHARSET=utf8mb4'
    : 'CREATE TABLE topics (number INTEGER PRIMARY KEY, title TEXT NOT NULL,
                            replies INTEGER NOT NULL, visible INTEGER NOT NULL)');

// Rows go in by the thousand, in one transaction.
$batch = 1000;
$db->beginTransaction();
for ($first = 1; $first <= $count; $first += $batch) {
    $last = min($count, $first + $batch - 1);
    $rows = $last - $first + 1;
    $insert = $db->prepare('INSERT INTO topics VALUES ' .
        implode(',', array_fill(0, $rows, '(?, ?, ?, ?)')));
    $values = [];
    for ($n = $first; $n <= $last; ++$n) {
        array_push($values, $n, "Тема №$n", $n * 7919 % 1000, $n % 100 === 0 ? 0 : 1);
    }
    $insert->execute($values);
}
$db->commit();
echo "topics: $count rows\n";
