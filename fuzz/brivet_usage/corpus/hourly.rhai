let limit = 50_000;
if ctx.usage.tokensHour + ctx.inputTokens > limit {
    #{ allow: false, reason: `Hourly token budget of ${limit} reached (${ctx.usage.tokensHour} used)` }
} else {
    #{ allow: true }
}