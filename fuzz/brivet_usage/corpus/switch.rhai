switch ctx.action {
    "cli" => #{ allow: ctx.usage.cliRunsHour < 3, reason: "Too many CLI runs this hour." },
    "model" => {
        let cap = if ctx.conversationKind == "group" { 256 } else { 1024 };
        #{ allow: true, maxOutputTokens: cap }
    }
    0..10 | 20 if ctx.now > 5 => 1,
    _ => #{ allow: false, reason: `Unknown action ${ctx.action}` }
}