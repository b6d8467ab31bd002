import { act, cleanup, render, screen } from '@testing-library/react';
import { Component, type ComponentType, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadedOnFirstUse } from './loadedOnFirstUse';

const Greeting = ({ name }: { name: string }) => <p>hello {name}</p>;

class Caught extends Component<{ children: ReactNode }, { error?: Error }> {
  state: { error?: Error } = {};
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  render() {
    return this.state.error ? <p>failed: {this.state.error.message}</p> : this.props.children;
  }
}

function deferred() {
  let resolve!: (component: ComponentType<{ name: string }>) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<ComponentType<{ name: string }>>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe('loadedOnFirstUse', () => {
  afterEach(cleanup);

  it('shows the placeholder without a Suspense boundary, then the component with its props, loading once', async () => {
    const pending = deferred();
    const load = vi.fn(() => pending.promise);
    const Loaded = loadedOnFirstUse(load, <p>loading</p>);
    render(<Loaded name="Ada" />);
    expect(screen.getByText('loading')).toBeTruthy();
    await act(async () => pending.resolve(Greeting));
    expect(screen.getByText('hello Ada')).toBeTruthy();
    cleanup();
    // A later mount draws the loaded component at once.
    render(<Loaded name="Grace" />);
    expect(screen.getByText('hello Grace')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('throws a failed load to the error boundary, and the next mount tries again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const first = deferred();
    const load = vi.fn(() => first.promise);
    const Loaded = loadedOnFirstUse(load, <p>loading</p>);
    render(
      <Caught>
        <Loaded name="Ada" />
      </Caught>,
    );
    await act(async () => first.reject(new Error('offline')));
    expect(screen.getByText('failed: offline')).toBeTruthy();
    cleanup();
    load.mockImplementation(async () => Greeting);
    render(<Loaded name="Ada" />);
    expect(await screen.findByText('hello Ada')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
