let kind = ctx.event.type ?? "unknown";
if !(kind in ["brivet.model.requested"]) { return #{ allow: false, reason: "Unexpected " + kind }; }
let ratio = try { ctx.usage.tokens / ctx.usage.events } catch (e) { throw e; };
let m = #{a: 1, "b c": [1, 2.5, 'x', (), true]}; m.a += 1; m["d"] = m?.missing?.x;
m.mixin(#{z: 0x1F, y: 0o7, w: 0b101}); let j = m.to_json();
let a = [3, 1, 2]; a.sort(); a.sort(|x, y| y - x); a.dedup(); a.pad(5, 0); a.splice(1, 2, [9]);
let s = "héllo"; s[0] = 'H'; let t = s + 1 + 2.5;
#{ allow: ratio < 50_000 && type_of(j) == "string", reason: `${a} ${t} ${-9223372036854775808} ${2 ** 10} ${1e3}` }