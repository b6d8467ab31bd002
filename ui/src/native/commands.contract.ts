// The command map held to the native table. ./commandContract is written
// from the commands the native side registers (its test fails until it
// matches them), and this file compiles only while ./commands types exactly
// those commands, with exactly their argument keys, optional where the
// native side reads them as optional. Checked by the compiler, never run: a
// difference fails the type check and the build, naming the commands.
import type { NativeCommandContract, TestingCommandContract } from './commandContract';
import type { CommandArgs, CommandMap } from './commands';

type Contract = NativeCommandContract & TestingCommandContract;
type Registered = keyof Contract;
type Typed = keyof CommandMap;

type NativeKeys<C extends Registered> = Contract[C]['keys'][number];
type NativeRequired<C extends Registered> = Exclude<NativeKeys<C>, `${string}?`>;
/** The names of the keys marked "?" (distributes over the union of keys). */
type MarkedOptional<Key> = Key extends `${infer Name}?` ? Name : never;
type NativeOptional<C extends Registered> = MarkedOptional<NativeKeys<C>>;

/** The keys of an argument object; a command of no arguments types them as `Record<string, never>`. */
type ArgumentKeys<Args> = string extends keyof Args ? never : keyof Args & string;
type TypedOptional<C extends Typed> = {
  [K in ArgumentKeys<CommandArgs<C>>]-?: Partial<Pick<CommandArgs<C>, K>> extends Pick<CommandArgs<C>, K> ? K : never;
}[ArgumentKeys<CommandArgs<C>>];
type TypedRequired<C extends Typed> = Exclude<ArgumentKeys<CommandArgs<C>>, TypedOptional<C>>;

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
/** Whether the native side and the map agree on a command's keys, and which are optional. */
type KeysAgree<C extends Registered & Typed> =
  Same<NativeRequired<C>, TypedRequired<C>> extends true ? Same<NativeOptional<C>, TypedOptional<C>> : false;

/** 'none' while the list is empty; otherwise the names, which the compiler then shows. */
type NoneOr<Names> = [Names] extends [never] ? 'none' : Names;

export const registeredButNotTyped: NoneOr<Exclude<Registered, Typed>> = 'none';
export const typedButNotRegistered: NoneOr<Exclude<Typed, Registered>> = 'none';
export const argumentKeysDiffer: NoneOr<
  { [C in Registered & Typed]: KeysAgree<C> extends true ? never : C }[Registered & Typed]
> = 'none';
