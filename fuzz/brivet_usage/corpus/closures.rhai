const BLOCKED = ["openrouter/expensive", "featherless/huge"];
let blocked = BLOCKED.filter(|t| t == ctx.target).len() > 0;
let weights = [ctx.usage.eventsHour, ctx.usage.cliRunsHour * 10].map(|x, i| x * 2 + i);
let score = weights.reduce(|sum, x| sum + x, 0);
let count = 0; let inc = || { count += 1; }; inc.call(); call(inc);
let add = |a, b| a + b; let add5 = add.curry(5);
#{ allow: !blocked && score < add5.call(100), reason: `score ${score}` }