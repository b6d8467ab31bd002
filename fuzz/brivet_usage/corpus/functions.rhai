fn remaining(used, limit) { if used >= limit { 0 } else { limit - used } }
fn decide(room) {
    if room == 0 { return #{ allow: false, reason: "No tokens left this hour." }; }
    #{ allow: true, maxOutputTokens: min(room, 2048) }
}
fn bump() { this += 1; }
let n = 1; n.bump();
decide(remaining(ctx.usage.tokensHour, 100_000))