<?php
/**
 * post_test.php: the checker script that Vigilo asks about a forum's topics.
 *
 * Vigilo is a desktop program that watches forum topics for its user. It asks
 * this script, over HTTP GET, one of two questions about a topic number:
 *
 *   post_test.php?post_id=123&how_many   how many replies topic 123 has
 *   post_test.php?post_id=123&name       the title of topic 123
 *
 * The keys come bare, with no "=" after them. The answers:
 *
 *   how_many   status 200, the count in decimal digits and nothing else (no
 *              line break); "-1" when there is no such topic.
 *   name       status 200, the title in Windows-1251; an empty body when
 *              there is no such topic. A topic whose title is empty answers
 *              a single blank, which Vigilo reads as an empty title.
 *
 * A topic number that is not a whole number from 0 to 2147483647 (text,
 * "1 OR 1=1", a negative number, an array such as post_id[]=1, nothing at
 * all) is a missing topic: "-1", or an empty title. The number reaches the
 * database only as a bound integer parameter, never as part of the SQL text.
 *
 * When the configuration or the database fails, the script answers status
 * 503 with an empty body. Vigilo takes every reply that is not 2xx as a
 * failed request and leaves its topics as they were until the next check;
 * answering "-1" instead would tell it that every watched topic had been
 * deleted. The reason goes to the web server's error log (never the
 * password), nothing of it to the client.
 *
 * A request that asks neither question gets status 400 and an empty body.
 *
 * Installation
 *   1. Copy post_test.php and post_test.config.php next to the forum (the
 *      default address Vigilo asks is <forum site>/forums/post_test.php).
 *   2. Fill in post_test.config.php: the PDO data source, a database user that
 *      may only read the topics table, and the two queries.
 *   3. Check it: open post_test.php?post_id=<a topic>&how_many in a browser.
 * Requirements: PHP 7.4 or later with PDO and its driver for the database,
 * and mbstring (Debian: php-cli or libapache2-mod-php, php-mysql or
 * php-sqlite3 or php-pgsql, php-mbstring).
 */

declare(strict_types=1);

// Nothing but the answer may reach the client: no notices, no error pages.
ini_set('display_errors', '0');
ini_set('log_errors', '1');
ob_start();

const VIGILO_CONFIG_FILE = __DIR__ . '/post_test.config.php';
const VIGILO_MAX_TOPIC = 2147483647;

/** Sends the answer: the status and exactly these bytes. */
function vigilo_answer(int $status, string $body): void
{
    while (ob_get_level() > 0) {
        ob_end_clean();
    }
    http_response_code($status);
    header_remove('X-Powered-By');
    header('Content-Type: text/plain; charset=windows-1251');
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
    echo $body;
}

/** Writes to the web server's error log with every secret blanked out. */
function vigilo_log(string $message, array $secrets): void
{
    foreach ($secrets as $secret) {
        if (is_string($secret) && $secret !== '') {
            $message = str_replace($secret, '***', $message);
        }
    }
    error_log('post_test.php: ' . $message);
}

/** The topic number, or null for anything but a whole number in range. */
function vigilo_topic($value): ?int
{
    if (!is_string($value) || preg_match('/^[0-9]{1,10}$/D', $value) !== 1) {
        return null;
    }
    $topic = (int) $value;
    return $topic <= VIGILO_MAX_TOPIC ? $topic : null;
}

/** The settings file's array; throws when there is none. */
function vigilo_read_config(): array
{
    if (!is_file(VIGILO_CONFIG_FILE) || !is_readable(VIGILO_CONFIG_FILE)) {
        throw new RuntimeException('cannot read ' . basename(VIGILO_CONFIG_FILE));
    }
    $config = (static function (string $file) {
        return require $file;
    })(VIGILO_CONFIG_FILE);
    if (!is_array($config)) {
        throw new RuntimeException(basename(VIGILO_CONFIG_FILE) . ' does not return an array');
    }
    return $config;
}

/** The settings with the defaults filled in; throws when they are unusable. */
function vigilo_check_config(array $config): array
{
    $config += [
        'username' => null,
        'password' => null,
        'db_charset' => 'UTF-8',
        'title_is_html' => false,
        'persistent' => true,
        'topic_variable' => 'post_id',
        'count_key' => 'how_many',
        'name_key' => 'name',
    ];
    foreach (['dsn', 'count_query', 'name_query', 'db_charset', 'topic_variable', 'count_key',
              'name_key'] as $key) {
        if (!isset($config[$key]) || !is_string($config[$key]) || $config[$key] === '') {
            throw new RuntimeException("setting '$key' must be a non-empty text");
        }
    }
    if (!is_bool($config['persistent'])) {
        throw new RuntimeException("setting 'persistent' must be true or false");
    }
    // Throws for an encoding mbstring does not know, whatever the question.
    mb_encoding_aliases($config['db_charset']);
    foreach (['count_query', 'name_query'] as $key) {
        if (strpos($config[$key], ':topic') === false) {
            throw new RuntimeException("setting '$key' must use the parameter :topic");
        }
    }
    return $config;
}

/** The query's first row, or null when there is none. */
function vigilo_query(PDO $db, string $sql, int $topic): ?array
{
    $statement = $db->prepare($sql);
    $statement->bindValue(':topic', $topic, PDO::PARAM_INT);
    $statement->execute();
    $row = $statement->fetch(PDO::FETCH_NUM);
    $statement->closeCursor();
    return $row === false ? null : $row;
}

/** A count from the database as digits; throws for anything else. */
function vigilo_count_text($value): string
{
    if (is_int($value) && $value >= 0 && $value <= VIGILO_MAX_TOPIC) {
        return (string) $value;
    }
    if (is_string($value) && preg_match('/^[0-9]{1,10}$/D', $value) === 1
        && (int) $value <= VIGILO_MAX_TOPIC) {
        return (string) (int) $value;
    }
    throw new RuntimeException('the count query gave ' . gettype($value) . ', not a count');
}

/** A title from the database as Windows-1251 text. */
function vigilo_title_bytes($value, array $config): string
{
    $title = mb_convert_encoding((string) $value, 'UTF-8', $config['db_charset']);
    if ($config['title_is_html']) {
        $title = html_entity_decode($title, ENT_QUOTES | ENT_HTML401, 'UTF-8');
    }
    mb_substitute_character(0x3F);  // what Windows-1251 cannot hold becomes '?'
    $bytes = mb_convert_encoding($title, 'Windows-1251', 'UTF-8');
    // An empty body would mean "no such topic".
    return $bytes === '' ? ' ' : $bytes;
}

$secrets = [];
try {
    // A warning is a failure like any other, not a half answer.
    set_error_handler(static function (int $severity, string $message, string $file, int $line) {
        throw new ErrorException($message, 0, $severity, $file, $line);
    });

    $config = vigilo_read_config();
    $secrets = [$config['password'] ?? null];
    $config = vigilo_check_config($config);

    if (array_key_exists($config['count_key'], $_GET)) {
        $asksCount = true;
    } elseif (array_key_exists($config['name_key'], $_GET)) {
        $asksCount = false;
    } else {
        vigilo_answer(400, '');
        exit;
    }
    $missing = $asksCount ? '-1' : '';

    $topic = vigilo_topic($_GET[$config['topic_variable']] ?? null);
    if ($topic === null) {
        vigilo_answer(200, $missing);
        exit;
    }

    // A persistent connection outlives the request in the PHP worker, so a
    // busy checker does not connect (or open the SQLite file) for every question.
    $db = new PDO($config['dsn'], $config['username'], $config['password'], [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_EMULATE_PREPARES => false,
        PDO::ATTR_TIMEOUT => 5,
        PDO::ATTR_PERSISTENT => $config['persistent'],
    ]);
    $row = vigilo_query($db, $asksCount ? $config['count_query'] : $config['name_query'], $topic);
    if ($row === null) {
        vigilo_answer(200, $missing);
    } elseif ($asksCount) {
        vigilo_answer(200, vigilo_count_text($row[0] ?? null));
    } else {
        vigilo_answer(200, vigilo_title_bytes($row[0] ?? '', $config));
    }
} catch (Throwable $e) {
    // Only the message: a stack trace would carry the password given to PDO.
    vigilo_log(get_class($e) . ': ' . $e->getMessage(), $secrets);
    vigilo_answer(503, '');
}
