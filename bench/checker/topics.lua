-- wrk script: reply-count questions as a forum's Vigilo users ask them. Topic
-- k of 1 to N is asked about as often as 1/k (a Zipf distribution): a few
-- busy topics are watched by many users, most topics by few. N is the first
-- argument after "--" (100000 by default).
local topics = 100000

function init(args)
    if args[1] then topics = tonumber(args[1]) end
    math.randomseed(os.time() + math.floor(os.clock() * 1e6))
end

function request()
    -- topics ^ u for u uniform in [0, 1) falls on k with probability close to 1/(k ln N).
    local topic = math.floor(topics ^ math.random())
    return wrk.format("GET", "/forums/post_test.php?post_id=" .. topic .. "&how_many")
end
