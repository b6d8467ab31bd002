let quiet = false;
for (h, i) in [0, 1, 2, 3] { if h == (ctx.now / 3600) % 24 { quiet = true; break; } }
let budget = 0; let i = 0;
while i < 5 { budget += 1000; i += 1; }
do { i -= 1; } until i <= 0;
let found = loop { break 42; };
for c in "abc" { budget += c.to_int(); }
for x in 0..=3 { if x == 1 { continue; } }
#{ allow: !quiet, maxOutputTokens: budget }